// The port dialog: its captions, "Default", the whole-number check that keeps the dialog
// open with an error, and the result only on OK.

#include "ui/WebAccessPortChanger.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

TEST(WebAccessPortChanger, RefusesAnythingButAWholeNumberAndAcceptsAnyWholeNumber)
{
    TAppContext app;
    TScriptedDialogs dialogs;
    app.SetDialogs(&dialogs);
    TWebAccessPortChanger dialog(app);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change Port"));
    EXPECT_EQ(
        dialog.Label1->text(),
        QStringLiteral("Warning! Make sure new port is not blocked by firewall and is not used by other "
                       "applications."));
    EXPECT_EQ(dialog.Label2->text(), QStringLiteral("Port:"));
    EXPECT_EQ(dialog.btnDefault->text(), QStringLiteral("Default"));

    struct TCase {
        const char* typed;
        // Empty means that no value was accepted, which keeps a refusal apart from the accepted
        // value 0.
        std::optional<int> result;
    };
    // The check concerns the number's form, not its range: "8.5" is refused while -3 and 99999
    // pass. Surrounding blanks are dropped, so " 8200 " gives 8200.
    const TCase cases[] = {{"80a", std::nullopt},
                           {"", std::nullopt},
                           {"8.5", std::nullopt},
                           {"8100", 8100},
                           {" 8200 ", 8200},
                           {"0", 0},
                           {"-3", -3},
                           {"99999", 99999}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.Shown.clear();
        dialog.PrepareShowing();
        // Shown without a modal loop, so that the test regains control after the click and can
        // look at a dialog that stayed open.
        dialog.show();
        dialog.Edit1->setText(QString::fromLatin1(c.typed));
        dialog.btnOK->click();
        EXPECT_EQ(dialog.Result(), c.result);
        EXPECT_EQ(dialog.isVisible(), !c.result.has_value());
        if (c.result) {
            EXPECT_TRUE(dialogs.Shown.empty());
        } else {
            ASSERT_EQ(dialogs.Shown.size(), 1u);
            EXPECT_EQ(dialogs.Shown[0].Kind, TDialogKind::Error);
            EXPECT_EQ(dialogs.Shown[0].Text, QStringLiteral("Incorrect numeric value. Please correct."));
        }
        // A refused value leaves the dialog open; it must be closed before the next row shows it
        // again.
        dialog.hide();
    }

    // Through the modal showing: the current port in the edit, "Default", then OK; Cancel gives none.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("8123"));
        dialog.btnDefault->click();
        dialog.btnOK->click();
    });
    // The edit starts with 8123, "Default" replaces it with 8099, and OK returns what the edit
    // then holds.
    EXPECT_EQ(dialog.Execute(8123), std::optional<int>(8099));
    QTimer::singleShot(0, &dialog, [&] { dialog.btnCancel->click(); });
    // The 8099 accepted just before must not come back after Cancel.
    EXPECT_EQ(dialog.Execute(8123), std::nullopt);
}
