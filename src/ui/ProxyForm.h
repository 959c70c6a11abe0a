#pragma once
// The proxy window of the e-mail settings: the SOCKS proxy that the camera's
// mail goes through. Made once per run; the camera window puts a camera's
// proxy fields in and reads them back when it saves the camera, and reads the
// controls directly for the test e-mail.
// Thread: main thread.

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCamera;
class TProgramServices;

// The proxy controls' values as typed: the port is still text.
struct TProxyValues {
    int Type = 0;  // 0 direct, 1 SOCKS 4, 2 SOCKS 5
    QString Host;
    QString PortText;
    bool Authentication = false;
    QString Username;
    QString Password;
};

// A whole number typed into an edit (blanks around it allowed); none when the text is not one.
std::optional<int> TextToInt(const QString& text);
// The conversion error for such a text, translated.
QString NotAnIntegerText(const TProgramServices& services, const QString& text);

class TProxyForm : public QDialog {
    Q_OBJECT
public:
    explicit TProxyForm(const TProgramServices& services, QWidget* parent = nullptr);

    void LoadFromCamera(const TCamera& camera);
    // Copies the controls into the camera's proxy fields. A port that is not a
    // whole number stores nothing and returns false (see NotAnIntegerText).
    bool StoreToCamera(TCamera& camera) const;
    TProxyValues Values() const;

    QLabel* Label1 = nullptr;                // "Connection type:"
    QLabel* Label2 = nullptr;                // "Host:"
    QLabel* Label3 = nullptr;                // "Port:"
    QLabel* Label4 = nullptr;                // "User name:"
    QLabel* Label5 = nullptr;                // "Password:"
    QComboBox* cmbConnectionType = nullptr;  // in the order of notification_PROXYType
    QLineEdit* edtProxyHost = nullptr;
    QLineEdit* edtProxyPort = nullptr;
    QCheckBox* chtProxyAuthentication = nullptr;
    QLineEdit* edtProxyUsername = nullptr;
    QLineEdit* edtProxyPassword = nullptr;
    QPushButton* ButtonOK = nullptr;

    // Enables the controls that the connection type and the log-in box call for.
    void UpdateControls();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TranslateCaptions();

    const TProgramServices& FServices;
};
