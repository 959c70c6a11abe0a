#pragma once
// A small spinning wheel for work under way; it turns only while it is shown.

#include <QTimer>
#include <QWidget>

class TBusyIndicator : public QWidget {
public:
    explicit TBusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    bool Turning() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer FTimer;
    int FStep = 0;
};
