/*
 * Collects matching log lines by putting its own function in place of Qt's message handler. The
 * handler is a plain function without an object, so the constructor publishes this instance in a
 * static pointer, and Catch finds Lines through it.
 */
#pragma once
// The firewall entry's log lines (category orvanta.platform, "firewall: ..."), caught while
// an instance lives; one at a time.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

class TFirewallLog {
public:
    TFirewallLog()
    {
        Instance() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("orvanta.platform.info=true"));
        FPrevious = qInstallMessageHandler(&TFirewallLog::Catch);
    }
    ~TFirewallLog()
    {
        // The old handler returns before the pointer is cleared, the reverse of the constructor's
        // order.
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
        Instance() = nullptr;
    }
    TFirewallLog(const TFirewallLog&) = delete;
    TFirewallLog& operator=(const TFirewallLog&) = delete;

    QStringList Lines;

private:
    static TFirewallLog*& Instance()
    {
        static TFirewallLog* instance = nullptr;
        return instance;
    }
    static void Catch(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
    {
        TFirewallLog* self = Instance();
        if (!self) return;
        if (QString::fromLatin1(ctx.category) == QStringLiteral("orvanta.platform") &&
            text.startsWith(QStringLiteral("firewall")))
            self->Lines << text;
        // Passes every message on, matching or not, so normal logging continues.
        if (self->FPrevious) self->FPrevious(type, ctx, text);
    }
    QtMessageHandler FPrevious = nullptr;
};
