#pragma once
// The firewall entry for the program's web server. Linux firewalls know ports, not
// programs: where firewalld answers on the system bus, the web port is opened in its
// default zone (runtime configuration, as a desktop session may; firewalld asks its own
// authorisation). Elsewhere no firewall is managed and the log says so. Failures are
// only logged and never stop the program.
// Thread: main thread.

#include <QString>

void AddFirewallException(const QString& name, const QString& executablePath, int port);
