#pragma once
// The general settings window: start-up, alert interval, language and camera
// titles; recording quality, clean-up and splitting; SMS remote control; web
// access; the accounts. Every opening fills the controls from Settings; only OK
// writes them back, saves them and applies them. The web server's on/off state
// follows the local-network box at once and Cancel turns it back. While the
// window is open the web server sees the accounts as typed on the Users tab.
// The main window owns one for the whole run (ToolButton5Click).
// Thread: main thread.

#include "core/AppContext.h"
#include "ui/TestSms.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TRouting;
class TRoutingForm;
class TWebAccess;
class TWebAccessPortChanger;

// What the window reaches outside the settings; an empty hook does nothing
// (a web server hook that is empty counts as an off server).
struct TGenSettingsHooks {
    std::function<bool()> WebServerActive;
    std::function<bool(bool on)> SetWebServerActive;
    std::function<bool(int port)> SetWebServerPort;
    // The Users tab as typed (admin nullptr: the window is closed).
    std::function<void(const TUser* admin, const std::vector<TUser>& limitedUsers)> SetTypedAccounts;
    // The confirmed accounts of Settings, again for the web server.
    std::function<void()> PublishAccounts;
    std::function<void()> DeleteOldRecordings;
    std::function<void()> UpdateTitleOverlayOnCameras;
    std::function<void()> ConfigureCodec;
    std::function<void()> RunRoutingWizard;
    // The port dialog with the current port: the port typed, or none.
    std::function<std::optional<int>(int currentPort)> AskPort;
    // After the port changed (the old port's router mapping goes); blocking.
    std::function<void(int oldPort)> PortChanged;
    // The routing check's result (0 while none completed) and addresses.
    std::function<int()> RoutingStatus;
    std::function<void()> RefreshAddresses;  // blocking
    std::function<QString()> LocalAddress;
    std::function<QString()> ExternalAddress;
    TSmsGetFn GetSms;                                                // the SMS library's unless set
    std::function<bool(const QString&)> OpenUrl;                     // ShellOpen unless set
    std::function<bool(const QString&)> StartProgram;                // ShellStartProgram unless set
    std::function<bool(bool enable, bool hideToTray)> SetAutostart;  // the desktop entry unless set
};

// The web server hooks over the program's web server: on/off, its port, the
// confirmed and the typed accounts.
void ConnectSettingsToWebServer(TGenSettingsHooks& hooks, TWebAccess& web);
// The routing hooks: the wizard window, the port dialog, the status and the addresses.
void ConnectSettingsToRouting(TGenSettingsHooks& hooks, TRouting& routing, TRoutingForm& wizard,
                              TWebAccessPortChanger& portDialog);

class TGenSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TGenSettingsForm(TAppContext& app, QWidget* parent = nullptr);
    ~TGenSettingsForm() override;

    TGenSettingsHooks Hooks;

    // The opening's steps before the window shows: the controls from Settings,
    // the first tab unless keepTab, the web server's state remembered, the users.
    void BeginEditing(bool keepTab);
    // After the window closed: with Tag 1 the settings from the controls, saved and
    // applied; otherwise only the web server's remembered state comes back. The
    // typed accounts are withdrawn from the web server either way.
    void FinishEditing();
    // BeginEditing, the modal window, FinishEditing.
    void Execute(bool keepTab);

    void ListBoxToEdits();
    void BitBtn7Click();  // Add User
    void BitBtn8Click();  // Remove User
    void BitBtn6Click();  // Test Connection
    void UpdateConnectionStatusLabel();
    void BitBtn5Click();  // Change... (the port)
    void RefreshWebAccessTab();

    // The SMS service reserves these words for unsubscribing (compared trimmed, lower case).
    static bool IsReservedSmsWord(const QString& word);

    bool UpdatingEdits = false;
    std::vector<TUser> tmpLimitedUsers;
    int Tag = 0;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabGeneral = nullptr;
    QWidget* TabVideo = nullptr;
    QWidget* TabSms = nullptr;
    QWidget* TabWebAccess = nullptr;
    QWidget* TabUsers = nullptr;

    // General
    QGroupBox* GroupBox1 = nullptr;  // Autostart
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // Other
    QLabel* Label21 = nullptr;
    QSpinBox* UpDown5 = nullptr;
    QLineEdit* Edit7 = nullptr;  // UpDown5's edit, read-only
    QLabel* Label22 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    // Video Recording
    QGroupBox* GroupBox3 = nullptr;  // Video Quality
    QLabel* Label6 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QGroupBox* GroupBox4 = nullptr;  // Autoclean
    QCheckBox* CheckBox5 = nullptr;
    QSpinBox* UpDown2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QGroupBox* GroupBox5 = nullptr;  // Video splitting
    QLabel* Label20 = nullptr;
    QSpinBox* UpDown3 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLabel* Label23 = nullptr;
    // SMS Commands
    QCheckBox* CheckBox8 = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QLabel* Label26 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label27 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLabel* Label4 = nullptr;
    QTableWidget* ValueListEditor1 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    // Web Access
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Edit9 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label1111 = nullptr;
    QLabel* LabelWebPassword = nullptr;  // the red note: web access needs a password
    QToolButton* SpeedButton1 = nullptr;
    // Users
    QGroupBox* GroupBox6 = nullptr;  // Admin User
    QLabel* Label12 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QLabel* LabelUsersPassword = nullptr;
    QGroupBox* GroupBox7 = nullptr;  // Standard Users
    QListWidget* ListBox1 = nullptr;
    QLabel* Label17 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLabel* Label18 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QLabel* Label24 = nullptr;
    QToolButton* SpeedButton2 = nullptr;

    QPushButton* BitBtn1 = nullptr;  // OK
    QPushButton* BitBtn2 = nullptr;  // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    void TranslateCaptions();
    QString T(const char* text) const;
    bool WebActive() const;
    bool SetWebActive(bool on);
    void OpenUrl(const QString& url);
    void CheckBox8Change();
    void CheckBox8Clicked();
    void CheckBox9Change();
    void CheckBox10Change();
    void CheckBox10Clicked();
    void EditsChange();
    void ValueListEditor1StringsChange();
    void UpdatePasswordNotes();
    void PublishTypedAccounts();
    void ApplyUserEnabling();
    void BitBtn1Click();

    TAppContext& FApp;
    bool FWebWasActive = false;
    bool FCheckingWords = false;
};
