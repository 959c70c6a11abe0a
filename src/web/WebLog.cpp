/*
 * Defines the logging category the web code shares.
 */
#include "web/WebLog.h"

// Debug messages stay off unless a logging rule enables them.
Q_LOGGING_CATEGORY(lcWeb, "orvanta.web", QtInfoMsg)
