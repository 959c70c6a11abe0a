#pragma once
// Diagnostic logging of the video component.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)
