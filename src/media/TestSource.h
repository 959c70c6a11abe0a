#pragma once
// The session of test sources (test://gen, test://push/NAME).

#include <memory>

#include "media/SourceSession.h"

namespace orvanta::media {

class TEmitter;

std::unique_ptr<TSession> MakeTestSession(const TSourceConfig& config, TStreamSource::TShared& shared,
                                          TEmitter& emitter);

}  // namespace orvanta::media
