#pragma once
// The firewall entry for the program. On a Linux desktop an unprivileged
// program cannot add one; the request is logged so the user can see what the
// program would need, and failures never stop the program.

#include <QString>

void AddFirewallException(const QString& name, const QString& executablePath);
