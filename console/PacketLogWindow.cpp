#include "console/PacketLogWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <set>

#include "console/Prompts.h"
#include "host/PacketLog.h"

namespace {

enum Column { Elapsed, Direction, Code, Command, Ret, Result, Bytes, ColumnCount };

const char* const kHeaders[ColumnCount] = {"ms", "Direction", "Code", "Command", "RET", "Result", "Bytes"};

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
    m_log.OnAdded([this](std::size_t index) {
        const int row = static_cast<int>(index);
        beginInsertRows({}, row, row);
        endInsertRows();
    });
}

int PacketLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_log.Rows().size());
}

int PacketLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PacketLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_log.Rows().size()) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(Field(m_log.Rows()[static_cast<std::size_t>(index.row())], index.column()));
    }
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

void PacketLogModel::Clear() {
    beginResetModel();
    m_log.Clear();
    endResetModel();
}

PacketLogWindow::PacketLogWindow(PacketLogSession& log, Prompts& prompts, QWidget* shortcutHost)
    : QWidget(nullptr, Qt::Window), m_prompts(prompts), m_model(log) {
    setWindowTitle("Packet log");
    m_table = new QTableView;
    m_table->setModel(&m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_table->font()).height() + 4);
    const int widths[ColumnCount] = {70, 70, 45, 200, 45, 300, 0};
    for (int column = 0; column + 1 < ColumnCount; ++column) {
        m_table->setColumnWidth(column, widths[column]);
    }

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
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(960, 320);

    connect(copy, &QPushButton::clicked, this, [this] { CopySelection(); });
    connect(saveText, &QPushButton::clicked, this, [this] { Save(false); });
    connect(saveCsv, &QPushButton::clicked, this, [this] { Save(true); });
    connect(clear, &QPushButton::clicked, this, [this] { m_model.Clear(); });
    connect(new QShortcut(QKeySequence::Copy, m_table), &QShortcut::activated, this, [this] { CopySelection(); });
    if (shortcutHost != nullptr) {
        connect(new QShortcut(QKeySequence("Ctrl+L"), shortcutHost), &QShortcut::activated, this, [this] { Open(); });
    }
    // New rows are followed while the operator looks at the end, not once he has scrolled up.
    QScrollBar* scroll = m_table->verticalScrollBar();
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, scroll] { m_following = scroll->value() == scroll->maximum(); });
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_following) {
            m_table->scrollToBottom();
        }
    });
}

void PacketLogWindow::Open() {
    if (!isVisible()) {
        m_following = true;
        m_table->scrollToBottom();
    }
    show();
    raise();
    activateWindow();
}

void PacketLogWindow::CopySelection() {
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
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
    if (!path || path->isEmpty()) {
        return;
    }
    const std::string content = asCsv ? m_model.Log().AsCsv() : m_model.Log().AsText();
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()) ||
        !file.commit()) {
        m_prompts.MessageBox("The packet log could not be saved.", "Packet log", MessageIcon::Error,
                             *path + ": " + file.errorString());
    }
}
