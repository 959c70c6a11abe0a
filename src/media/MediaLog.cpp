/*
 * Defines the media log category, with messages below info off by default.
 */
#include "media/MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "orvanta.media", QtInfoMsg)
