#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QWidget>

class PacketLogSession;
class Prompts;
class QComboBox;
class QHBoxLayout;
class QPlainTextEdit;
class QTableView;

// The rows of a session's packet log as a table: time since connect, direction, code, command, RET, result
// and bytes.
class PacketLogModel : public QAbstractTableModel {
public:
    explicit PacketLogModel(PacketLogSession& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    PacketLogSession& Log() { return m_log; }

private:
    PacketLogSession& m_log;
};

// The rows of one direction and of one command code; an empty choice lets every row through.
class PacketLogFilter : public QSortFilterProxyModel {
public:
    explicit PacketLogFilter(PacketLogModel& model, QObject* parent = nullptr);

    void SetDirection(const QString& direction);  // "sent", "received" or empty
    void SetCode(const QString& code);            // "%04X" of the command, or empty

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    PacketLogModel& m_model;
    QString m_direction;
    QString m_code;
};

// The packet log window: every packet of the session, newest at the bottom, following the end unless the
// operator has scrolled up; the table can be narrowed to a direction and a command, and the packet
// selected is shown whole below it. The selection can be copied, the whole log saved as text or CSV, and
// cleared. Ctrl+L on the dialog (shortcutHost) opens it.
class PacketLogWindow : public QWidget {
public:
    PacketLogWindow(PacketLogSession& log, Prompts& prompts, QWidget* shortcutHost);

    // Shows it scrolled to the newest packet and makes it the active window.
    void Open();
    // Shows it beside the dialog (and clear of the window `clear`), scrolled to the newest packet; the
    // dialog keeps the keyboard.
    void ShowBeside(const QWidget& dialog, const QWidget* clear = nullptr);
    void CopySelection();
    void Save(bool asCsv);
    QTableView* Table() const { return m_table; }
    PacketLogModel& Model() { return m_model; }
    QComboBox* DirectionChoice() const { return m_direction; }
    QComboBox* CommandChoice() const { return m_command; }
    QPlainTextEdit* Detail() const { return m_detail; }

private:
    void MakeTable();
    QHBoxLayout* MakeFilters();
    QHBoxLayout* MakeButtons();
    void FollowTheModel();
    void ShowScrolledToNewest();
    void ListCommandsOf(int firstRow, int lastRow);
    void ShowSelectedPacket();

    Prompts& m_prompts;
    PacketLogModel m_model;
    PacketLogFilter m_filter;
    QTableView* m_table = nullptr;
    QComboBox* m_direction = nullptr;
    QComboBox* m_command = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    bool m_following = true;
};
