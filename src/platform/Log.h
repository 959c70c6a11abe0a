#pragma once
// Diagnostic logging categories of the lower layers.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
