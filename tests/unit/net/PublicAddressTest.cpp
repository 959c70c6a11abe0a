/*
 * Checks that ExternalAddressFromAnswer accepts a service's answer when, whitespace aside, it is
 * one complete address, and returns that in its usual form or else an empty string.
 */
#include "net/PublicAddress.h"

#include <gtest/gtest.h>

TEST(PublicAddress, OnlyAnAddressPassesAndComesBackInItsUsualForm)
{
    struct TCase {
        const char* answer;
        const char* expected;
    };
    const TCase cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"  203.0.113.7\r\n", "203.0.113.7"},
        {"2001:DB8:0:0::1\n", "2001:db8::1"},
        {"", ""},
        {"\n", ""},
        {"1.2.3", ""},  // read by the parser as 1.2.0.3
        {"300.1.2.3", ""},
        {"203.0.113.7 extra", ""},
        {"<html>203.0.113.7</html>", ""},
        {"evil.example/x?203.0.113.7", ""},
        {"203.0.113.7:8099", ""},
        {"fe80::1%eth0", ""},
        {"203.0.113.7/24", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExternalAddressFromAnswer(QByteArray(c.answer)), QString::fromLatin1(c.expected))
            << c.answer;
    // A hundred digits are no address; Qt compares null and empty strings as equal, so either
    // result passes.
    EXPECT_EQ(ExternalAddressFromAnswer(QByteArray(100, '1')), QString());
}
