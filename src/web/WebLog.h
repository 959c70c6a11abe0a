#pragma once
// Diagnostic logging of the web server.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWeb)
