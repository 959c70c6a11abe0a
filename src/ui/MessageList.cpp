/*
 * Shows dated messages in a table and makes the link at the end of a message clickable. AddMessage
 * splits the text and stores the link in a hidden column; the delegate reads it there and draws it
 * behind the message text. No widget exists for the link, so the mouse handlers compute its place
 * again through OverLink and LinkSpan. Drawing and hit test must therefore keep using the same
 * font, gap and text widths.
 */
#include "ui/MessageList.h"

#include "core/AppContext.h"

#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "platform/Clock.h"

namespace {
enum { kColLink = 0, kColDate = 1, kColTime = 2, kColMessage = 3 };
// The link starts this many pixels after the message text.
constexpr int kLinkGap = 3;

// Shared by the delegate and LinkSpan, so that both measure with the same font.
QFont LinkFont(const QFont& base)
{
    QFont f = base;
    f.setUnderline(true);
    return f;
}

// Draws the message normally and the link after it, blue and underlined.
class TLinkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class paints background, selection and message first; the link goes on top of
        // that.
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != kColMessage) return;
        const QString link = index.sibling(index.row(), kColLink).data().toString();
        if (link.isEmpty()) return;
        const QFont font = LinkFont(option.font);
        const QFontMetrics fm(font);
        // The message is measured in the link's font, as in LinkSpan; a change to one formula has
        // to be made in the other too.
        const int x = option.rect.left() + kLinkGap + fm.horizontalAdvance(index.data().toString());
        painter->save();
        painter->setFont(font);
        painter->setPen(Qt::blue);
        painter->drawText(QRect(x, option.rect.top() + 2, option.rect.right() - x, option.rect.height() - 2),
                          Qt::AlignLeft | Qt::AlignTop, link);
        painter->restore();
    }
};
}  // namespace

TMessageSplit SplitMessageLink(const QString& text, const QString& webPhrase, const QString& outputPhrase)
{
    // The order is a priority, not a position: if both phrases occur, the web phrase decides even
    // when it stands later in the text.
    for (const QString& phrase : {webPhrase, outputPhrase}) {
        // An empty phrase would be found at position 0 and cut off the first character.
        if (phrase.isEmpty()) continue;
        const int at = text.indexOf(phrase);
        if (at < 0) continue;
        // The message keeps the character right after the phrase (the blank before the link).
        const int cut = qMin(at + static_cast<int>(phrase.size()) + 1, static_cast<int>(text.size()));
        // "Output file: clip.avi" is cut at 0 + 12 + 1 = 13, giving "Output file: " and
        // "clip.avi". A text that ends with the phrase is cut at its own length, and the link is
        // empty.
        return {text.left(cut), text.mid(cut)};
    }
    return {text, QString()};
}

QString TimeFormatWithoutZone(const QLocale& locale)
{
    // "t" outside quoted literal text is the zone; the blanks around it go too.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar ch : format) {
        // Quotes are copied as well, since QLocale needs them to tell literal text from format
        // letters. "h:mm:ss AP t" becomes "h:mm:ss AP", while a t inside quotes stays.
        if (ch == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && ch == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
            continue;
        }
        out += ch;
    }
    return out.trimmed();
}

// The table starts with one empty row, which AddMessage recognises and fills first.
TMessageList::TMessageList(const TProgramServices& services, QWidget* parent)
    : QTableWidget(1, 4, parent), FServices(services)
{
    setObjectName(QStringLiteral("sgMessages"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setStretchLastSection(false);
    setColumnWidth(kColLink, 0);
    setColumnHidden(kColLink, true);
    setColumnWidth(kColDate, 109);
    setColumnWidth(kColTime, 122);
    setWordWrap(false);
    // Without tracking, moves arrive just while a button is held, and the cursor would not change
    // over a link.
    setMouseTracking(true);
    // The view does not take ownership of a delegate; the parent passed here deletes it.
    setItemDelegate(new TLinkDelegate(this));
}

void TMessageList::SetColumnTitles(const QString& date, const QString& time, const QString& message)
{
    setHorizontalHeaderLabels({QString(), date, time, message});
}

QString TMessageList::Cell(int row, int col) const
{
    const QTableWidgetItem* it = item(row, col);
    // Cells not yet set have no item and read as empty text.
    return it ? it->text() : QString();
}

void TMessageList::SetCell(int row, int col, const QString& text)
{
    // The table owns the item and deletes the one it replaces.
    auto* it = new QTableWidgetItem(text);
    setItem(row, col, it);
}

void TMessageList::AddMessage(const QString& text)
{
    // An empty date in row 0 means that no message was added yet. The first message goes to row 0,
    // the second raises the count to 2 and goes to row 1.
    if (!Cell(0, kColDate).isEmpty()) setRowCount(rowCount() + 1);
    const int row = rowCount() - 1;
    // Read once, so date and time cannot fall on different sides of midnight.
    const QDateTime now = TClock::Current().Now();
    const QLocale locale;
    SetCell(row, kColDate, locale.toString(now.date(), QLocale::ShortFormat));
    SetCell(row, kColTime, locale.toString(now.time(), TimeFormatWithoutZone(locale)));
    const TMessageSplit split =
        SplitMessageLink(text, FServices.Translate(QStringLiteral("Web access configured successfully:")),
                         FServices.Translate(QStringLiteral("Output file:")));
    SetCell(row, kColMessage, split.Message);
    SetCell(row, kColLink, split.Link);
    setCurrentCell(row, kColMessage);
    scrollToItem(item(row, kColMessage));
}

void TMessageList::FitMessageColumn(int windowWidth)
{
    // Uses the present column widths: 900 with the initial 109 and 122 leaves 649. A window too
    // narrow gives 0, not a negative width.
    setColumnWidth(kColMessage, qMax(0, windowWidth - columnWidth(kColDate) - columnWidth(kColTime) - 20));
}

QString TMessageList::MessageAt(int row) const
{
    return Cell(row, kColMessage);
}
QString TMessageList::LinkAt(int row) const
{
    return Cell(row, kColLink);
}
QString TMessageList::DateAt(int row) const
{
    return Cell(row, kColDate);
}
QString TMessageList::TimeAt(int row) const
{
    return Cell(row, kColTime);
}

bool TMessageList::LinkSpan(int row, int& from, int& to) const
{
    const QString link = LinkAt(row);
    // Without a link, from and to keep the caller's values.
    if (link.isEmpty()) return false;
    // As the link is drawn: 3 pixels after the message text.
    const QFontMetrics fm(LinkFont(font()));
    from = kLinkGap + fm.horizontalAdvance(MessageAt(row));
    to = from + fm.horizontalAdvance(link);
    return true;
}

bool TMessageList::OverLink(const QPoint& pos, int& row) const
{
    // Below the last row rowAt returns -1.
    row = rowAt(pos.y());
    if (row < 0) return false;
    int from = 0, to = 0;
    if (!LinkSpan(row, from, to)) return false;
    // Turns the position into one relative to the message cell, with horizontal scrolling taken
    // into account.
    const int x = pos.x() - columnViewportPosition(kColMessage);
    return x > from && x < to;
}

void TMessageList::mouseMoveEvent(QMouseEvent* event)
{
    int row = -1;
    // Set on the viewport, the widget that lies under the mouse in an item view.
    viewport()->setCursor(OverLink(event->position().toPoint(), row) ? Qt::PointingHandCursor
                                                                     : Qt::ArrowCursor);
    QTableWidget::mouseMoveEvent(event);
}

void TMessageList::mouseReleaseEvent(QMouseEvent* event)
{
    int row = -1;
    if (event->button() == Qt::LeftButton && OverLink(event->position().toPoint(), row)) {
        const QString link = LinkAt(row);
        if (link.contains(QStringLiteral("http:"))) {
            if (OnOpenAddress) OnOpenAddress(link);
        } else if (OnOpenFile) {
            OnOpenFile(link);
        }
    }
    // The base class gets the release in either case, so normal table handling goes on after a
    // link was opened.
    QTableWidget::mouseReleaseEvent(event);
}
