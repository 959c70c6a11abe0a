/*
 * Defines the logging category that the platform code writes to.
 */
#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcPlatform, "orvanta.platform")
