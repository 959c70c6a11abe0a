// The windows' SMS tests with a given request function: the texts of success and
// failure, and the request off the main thread.

#include "ui/TestSms.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

// Both halves write to the same dialogs.Shown, which is never cleared: entries 0 and 1 belong to
// the SMS, 2 and 3 to the connection test.
TEST(TestSms, SuccessAndFailureBoxesOfTheTestSmsAndTheConnectionTest)
{
    TAppContext app;
    app.Branding.AppTitle = QStringLiteral("Orvanta");
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    bool offMain = false;
    QString sentText;
    // Builds a request function with a fixed outcome. The parameter ok is captured by value
    // because it is gone when the request runs; the outer locals outlive the calls and are
    // captured by reference.
    const auto send = [&](bool ok) {
        return [&, ok](const QString&, const QString&, const QString&, const QString& text) {
            // Evaluated inside the request, so it tells which thread the request ran on.
            offMain = QThread::currentThread() != QCoreApplication::instance()->thread();
            sentText = text;
            TSmsResult r;
            r.Ok = ok;
            if (!ok) r.Error = QStringLiteral("Invalid phone number");
            return r;
        };
    };
    EXPECT_TRUE(SendTestSms(app, "u", "k", "+100", nullptr, send(true)));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(sentText, QStringLiteral("This is a test message sent from Orvanta."));
    EXPECT_FALSE(SendTestSms(app, "u", "k", "+100", nullptr, send(false)));
    ASSERT_EQ(dialogs.Shown.size(), 2u);
    EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("SMS has been sent successfully!"));
    EXPECT_EQ(dialogs.Shown[1].Kind, TDialogKind::Error);
    // The service's own error text follows the fixed sentence with the number.
    EXPECT_EQ(dialogs.Shown[1].Text,
              QStringLiteral("Orvanta failed to send sms to +100. Invalid phone number"));

    int chars = 0;
    const auto get = [&](bool ok) {
        return [&, ok](const QString&, const QString&, int n, QString& buffer) {
            chars = n;
            // The padding checks trimming: the box below ends in "HTTP 401: wrong key" without the
            // blanks.
            buffer = ok ? QString() : QStringLiteral("  HTTP 401: wrong key  ");
            return ok;
        };
    };
    EXPECT_TRUE(TestSmsConnection(app, "u", "k", nullptr, get(true)));
    // The length that TestSmsConnection itself passes to the request.
    EXPECT_EQ(chars, 50);
    EXPECT_FALSE(TestSmsConnection(app, "u", "k", nullptr, get(false)));
    ASSERT_EQ(dialogs.Shown.size(), 4u);
    EXPECT_EQ(dialogs.Shown[2].Text, QStringLiteral("Connected successfully!"));
    EXPECT_EQ(dialogs.Shown[3].Text,
              QStringLiteral("Failed to connect to your account on https://www.textmagic.com, "
                             "and to receive inbound sms. HTTP 401: wrong key"));
}
