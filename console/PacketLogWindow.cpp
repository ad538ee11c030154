/*
 * Shows a PacketLogSession as a Qt table. PacketLogModel reads the session's rows on demand and
 * turns each reported new row into an insert. PacketLogFilter narrows the rows by direction and
 * command code, and PacketLogWindow puts the filtered table above a detail pane for the current
 * packet. The command choice list is built from rows as they are inserted and emptied when the
 * model resets. A row index points into both Rows() and Packets() of the session, and new rows
 * scroll into view only when the table was already at its end.
 */
#include "console/PacketLogWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <set>

#include "console/Prompts.h"
#include "console/WindowPlacement.h"
#include "packetlog/PacketDetail.h"
#include "packetlog/PacketLog.h"

namespace {

// The order matches kHeaders and the cases in Field, and ColumnCount comes last, so it equals the
// number of columns.
enum Column { Elapsed, Direction, Code, Command, Ret, Result, Bytes, ColumnCount };

const char* const kHeaders[ColumnCount] = {"ms", "Direction", "Code", "Command", "RET", "Result", "Bytes"};

// Bytes, and any column number outside the enum, fall to the default and show the hex bytes.
const std::string& Field(const PacketLogRow& row, int column) {
    switch (column) {
        case Elapsed:
            return row.elapsed;
        case Direction:
            return row.direction;
        case Code:
            return row.code;
        case Command:
            return row.command;
        case Ret:
            return row.ret;
        case Result:
            return row.result;
        default:
            return row.hex;
    }
}

}  // namespace

PacketLogModel::PacketLogModel(PacketLogSession& log, QObject* parent) : QAbstractTableModel(parent), m_log(log) {
    // Each index the session reports becomes a one-row insert at that position, and that is how
    // the views, the filter and ListCommandsOf learn of new packets.
    m_log.OnAdded([this](std::size_t index) {
        const int row = static_cast<int>(index);
        beginInsertRows({}, row, row);
        endInsertRows();
    });
}

int PacketLogModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_log.Rows().size());
}

int PacketLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PacketLogModel::data(const QModelIndex& index, int role) const {
    // An index past the session's rows gives an empty value rather than reading beyond the end.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_log.Rows().size()) {
        return {};
    }
    // The tooltip repeats the cell text, so a cut-off cell such as a long hex dump can still be
    // read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(Field(m_log.Rows()[static_cast<std::size_t>(index.row())], index.column()));
    }
    // Only the elapsed milliseconds are right-aligned, so that the numbers line up.
    if (role == Qt::TextAlignmentRole && index.column() == Elapsed) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant PacketLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return QString(kHeaders[section]);
    }
    return {};
}

// Wrapping the session's clear in a reset tells every view that all rows are gone, and the
// window's modelReset handler then empties the command list.
void PacketLogModel::Clear() {
    beginResetModel();
    m_log.Clear();
    endResetModel();
}

PacketLogFilter::PacketLogFilter(PacketLogModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), m_model(model) {
    setSourceModel(&model);
}

void PacketLogFilter::SetDirection(const QString& direction) {
    m_direction = direction;
    // invalidateFilter runs filterAcceptsRow again over every source row with the new choice.
    invalidateFilter();
}

void PacketLogFilter::SetCode(const QString& code) {
    m_code = code;
    invalidateFilter();
}

bool PacketLogFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    // Rows are read from the session by index, so the index is first checked against its size.
    if (sourceParent.isValid() || static_cast<std::size_t>(sourceRow) >= m_model.Log().Rows().size()) {
        return false;
    }
    const PacketLogRow& row = m_model.Log().Rows()[static_cast<std::size_t>(sourceRow)];
    // Both are exact string matches, and an empty choice matches any row; for example, direction
    // "sent" with an empty code lets every sent packet through.
    return (m_direction.isEmpty() || m_direction.toStdString() == row.direction) &&
           (m_code.isEmpty() || m_code.toStdString() == row.code);
}

PacketLogWindow::PacketLogWindow(PacketLogSession& log, Prompts& prompts, QWidget* shortcutHost)
    : QWidget(nullptr, Qt::Window), m_prompts(prompts), m_model(log), m_filter(m_model) {
    setWindowTitle("Packet log");
    MakeTable();
    m_detail = new QPlainTextEdit;
    m_detail->setReadOnly(true);
    m_detail->setFont(m_table->font());
    m_detail->setAccessibleName("Selected packet");

    auto* panes = new QSplitter(Qt::Vertical);
    panes->addWidget(m_table);
    panes->addWidget(m_detail);
    panes->setStretchFactor(0, 3);
    panes->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeFilters());
    layout->addWidget(panes);
    layout->addLayout(MakeButtons());
    resize(960, 560);

    connect(new QShortcut(QKeySequence::Copy, m_table), &QShortcut::activated, this, [this] { CopySelection(); });
    if (shortcutHost != nullptr) {
        // The shortcut belongs to shortcutHost, so Ctrl+L works from that window even while this
        // one is hidden.
        connect(new QShortcut(QKeySequence("Ctrl+L"), shortcutHost), &QShortcut::activated, this, [this] { Open(); });
    }
    // This comes after MakeTable, because FollowTheModel reaches the table's selection model and
    // scroll bar.
    FollowTheModel();
}

void PacketLogWindow::MakeTable() {
    m_table = new QTableView;
    m_table->setModel(&m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_table->font()).height() + 4);
    // The last width is never applied: the loop stops before Bytes, which stretches to fill the
    // rest.
    const int widths[ColumnCount] = {70, 70, 45, 200, 45, 300, 0};
    for (int column = 0; column + 1 < ColumnCount; ++column) {
        m_table->setColumnWidth(column, widths[column]);
    }
}

QHBoxLayout* PacketLogWindow::MakeFilters() {
    m_direction = new QComboBox;
    // Each item's data is the value handed to the filter; the empty string lets every direction
    // through.
    m_direction->addItem("Both directions", QString());
    m_direction->addItem("Sent", QString("sent"));
    m_direction->addItem("Received", QString("received"));
    m_command = new QComboBox;
    m_command->addItem("Every command", QString());
    m_command->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* filters = new QHBoxLayout;
    for (const auto& [caption, choice] : {std::pair{"Direction", m_direction}, std::pair{"Command", m_command}}) {
        auto* label = new QLabel(QString("%1:").arg(caption));
        label->setBuddy(choice);  // the list is named by its item, and tied to its caption by this
        filters->addWidget(label);
        filters->addWidget(choice);
    }
    filters->addStretch();
    connect(m_direction, &QComboBox::currentIndexChanged, this,
            [this] { m_filter.SetDirection(m_direction->currentData().toString()); });
    connect(m_command, &QComboBox::currentIndexChanged, this,
            [this] { m_filter.SetCode(m_command->currentData().toString()); });
    return filters;
}

QHBoxLayout* PacketLogWindow::MakeButtons() {
    auto* copy = new QPushButton("Copy");
    auto* saveText = new QPushButton("Save as text...");
    auto* saveCsv = new QPushButton("Save as CSV...");
    auto* clear = new QPushButton("Clear");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {copy, saveText, saveCsv, clear}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(copy, &QPushButton::clicked, this, [this] { CopySelection(); });
    connect(saveText, &QPushButton::clicked, this, [this] { Save(false); });
    connect(saveCsv, &QPushButton::clicked, this, [this] { Save(true); });
    connect(clear, &QPushButton::clicked, this, [this] { m_model.Clear(); });
    return buttons;
}

void PacketLogWindow::FollowTheModel() {
    // The command list follows the source model, not the filter, so codes from rows the direction
    // filter hides are still listed.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { ListCommandsOf(first, last); });
    // Only "Every command" at index 0 is kept; choosing it first clears the code filter before the
    // other items are removed.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_command->setCurrentIndex(0);
        while (m_command->count() > 1) {
            m_command->removeItem(1);
        }
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowSelectedPacket(); });
    // After a filter reset, the current index may point to another row or to none, so the detail
    // pane is shown again.
    connect(&m_filter, &QAbstractItemModel::modelReset, this, [this] { ShowSelectedPacket(); });
    // New rows are followed while the operator looks at the end, not once he has scrolled up.
    QScrollBar* scroll = m_table->verticalScrollBar();
    // Whether the view is at its end must be read before the insert, because afterwards the
    // maximum has grown.
    connect(&m_filter, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, scroll] { m_following = scroll->value() == scroll->maximum(); });
    connect(&m_filter, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_following) {
            m_table->scrollToBottom();
        }
    });
}

void PacketLogWindow::Open() {
    ShowScrolledToNewest();
    raise();
    activateWindow();
}

void PacketLogWindow::ShowBeside(const QWidget& dialog, const QWidget* clear) {
    PlaceBeside(*this, dialog, Side::Below, clear);
    ShowScrolledToNewest();
}

void PacketLogWindow::ShowScrolledToNewest() {
    // This is read before show(), which would make the window visible.
    const bool opening = !isVisible();
    show();
    // Only a table that is laid out in its window knows where its end is.
    if (opening) {
        // The table scrolls only when the window first opens; showing a window that is already
        // open keeps the operator's position.
        m_following = true;
        m_table->scrollToBottom();
    }
}

void PacketLogWindow::ListCommandsOf(int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        const PacketLogRow& logged = m_model.Log().Rows()[static_cast<std::size_t>(row)];
        const QString code = QString::fromStdString(logged.code);
        // Rows without a code, and codes already listed, are skipped, so each code appears once.
        if (code.isEmpty() || m_command->findData(code) >= 0) {
            continue;
        }
        // Codes are inserted in order after "Every command". They are compared as text, and
        // fixed-width hex sorts the same as its value, e.g. "0012" before "00A0".
        int at = 1;
        while (at < m_command->count() && m_command->itemData(at).toString() < code) {
            ++at;
        }
        m_command->insertItem(at, QString("%1  %2").arg(code, QString::fromStdString(logged.command)), code);
    }
}

void PacketLogWindow::ShowSelectedPacket() {
    // The selection belongs to the filter, so its index is mapped to the source row before the
    // session is read.
    const QModelIndex current = m_filter.mapToSource(m_table->selectionModel()->currentIndex());
    const auto row = static_cast<std::size_t>(current.row());
    // Packets() is checked against its own size, apart from Rows().
    if (!current.isValid() || row >= m_model.Log().Packets().size()) {
        m_detail->clear();
        return;
    }
    m_detail->setPlainText(
        QString::fromStdString(DescribePacketDetail(m_model.Log().Packets()[row], m_model.Log().Rows()[row])));
}

void PacketLogWindow::CopySelection() {
    // selectedIndexes gives one index per cell, so the set collapses them to one entry per row and
    // puts the rows in log order.
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes()) {
        rows.insert(m_filter.mapToSource(index).row());
    }
    QString text;
    for (const int row : rows) {
        text += QString::fromStdString(FormatLogLine(m_model.Log().Rows()[static_cast<std::size_t>(row)])) + "\n";
    }
    QApplication::clipboard()->setText(text);
}

void PacketLogWindow::Save(bool asCsv) {
    FileDialogRequest request;
    request.save = true;
    request.filters = {asCsv ? FileFilter{"CSV (*.csv)", "*.csv"} : FileFilter{"Text (*.txt)", "*.txt"}};
    request.defaultSuffix = asCsv ? "csv" : "txt";
    const std::optional<QString> path = m_prompts.ChooseFile(request);
    if (path && !path->isEmpty()) {
        const std::string content = asCsv ? m_model.Log().AsCsv() : m_model.Log().AsText();
        // QSaveFile replaces the target only on commit, so a failed save leaves an existing file
        // as it was.
        QSaveFile file(*path);
        // A write that returns fewer bytes than the content holds counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()) ||
            !file.commit()) {
            m_prompts.MessageBox("The packet log could not be saved.", "Packet log", MessageIcon::Error,
                                 *path + ": " + file.errorString());
        }
    }
    // Where no window manager hands the activation back, the window would be left without the keyboard.
    activateWindow();
}
