#pragma once
// Passes on to the message list what the secret store found wrong with its key file
// (access too open, set back) during a file operation that protects or reads secrets.
// Thread: main thread.

#include "core/AppContext.h"
#include "platform/Secrets.h"

class TSecretKeyWarnings {
public:
    explicit TSecretKeyWarnings(TProgramServices& services) : FServices(services) {}
    ~TSecretKeyWarnings()
    {
        try {
            const QString text = TakeSecretKeyWarning();
            if (!text.isEmpty()) FServices.AddMessage(text);
        } catch (...) {
            // A warning that cannot be shown must not end the file operation's unwinding.
        }
    }
    TSecretKeyWarnings(const TSecretKeyWarnings&) = delete;
    TSecretKeyWarnings& operator=(const TSecretKeyWarnings&) = delete;

private:
    TProgramServices& FServices;
};
