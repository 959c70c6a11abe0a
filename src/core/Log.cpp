/*
 * Defines the logging category lcCore, under which other code files its warnings.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(lcCore, "orvanta.core")
