#include "platform/Firewall.h"

#include "platform/Log.h"

void AddFirewallException(const QString& name, const QString& executablePath)
{
    qCInfo(lcPlatform,
           "firewall: authorised application \"%s\" (%s) requested; incoming "
           "connections to the web server may need a rule of your firewall",
           qUtf8Printable(name), qUtf8Printable(executablePath));
}
