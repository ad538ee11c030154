#pragma once

#include <QAbstractTableModel>
#include <QWidget>

class PacketLogSession;
class Prompts;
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

// The packet log window: every packet of the session, newest at the bottom, following the end unless the
// operator has scrolled up. The selection can be copied, the whole log saved as text or CSV, and cleared.
// Ctrl+L on the dialog (shortcutHost) opens it.
class PacketLogWindow : public QWidget {
public:
    PacketLogWindow(PacketLogSession& log, Prompts& prompts, QWidget* shortcutHost);

    void Open();
    void CopySelection();
    void Save(bool asCsv);
    QTableView* Table() const { return m_table; }
    PacketLogModel& Model() { return m_model; }

private:
    Prompts& m_prompts;
    PacketLogModel m_model;
    QTableView* m_table = nullptr;
    bool m_following = true;
};
