// The namespace every search test runs in: its own interfaces, nothing of the machine's.

#include <QNetworkInterface>
#include <gtest/gtest.h>

#include "PrivateNetwork.h"

namespace {
TEST(PrivateNetwork, HasOnlyItsOwnInterfaces)
{
    ASSERT_EQ(PrivateNetworkProblem(), QString());
    QStringList names;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) names << i.name();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("lan0"), QStringLiteral("lo"), QStringLiteral("wan0")}));
    EXPECT_EQ(AddLanAddress(30), QStringLiteral("10.77.0.30"));
}
}  // namespace
