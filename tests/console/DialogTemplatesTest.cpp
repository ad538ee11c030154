/*
 * Tests the template commands end to end against the simulated module: reading a template and
 * saving it to a file, loading a file and writing it back, Verify and Identify against downloaded
 * files, Get Enroll Data and live feature data, and the checks made on files before anything is
 * sent. Other tests cover when a save succeeds, completions that arrive while a file dialog is
 * open, and data phases that break. The Templates fixture connects in SetUp and gives each test a
 * temporary folder. ChooseFile queues a path on the recording prompts before clicking a file
 * button, so the dialog's file request gets that path as the answer. DataPackets keeps only the
 * data-phase packets the module received, and the tests read their LEN and data words.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "protocol/CommandSet.h"
#include "protocol/PacketFrame.h"
#include "protocol/ResultCodes.h"
#include "simulator/Templates.h"
#include "tests/console/DialogFixture.h"
#include "tests/support/Frames.h"
#include "tests/support/QueuedLine.h"

namespace {

using Kind = sim::CaptureStep::Kind;

class Templates : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // If the folder could not be made, SetUp stops there and the test body does not run.
        ASSERT_TRUE(m_folder.isValid());
        Connect();
    }

    QString Path(const QString& name) const { return m_folder.filePath(name); }
    // The path is returned even when opening fails; the EXPECT marks that test as failed.
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    static QByteArray Bytes(const TemplateRecord& record) {
        return QByteArray(reinterpret_cast<const char*>(record.data()), static_cast<int>(record.size()));
    }
    // An unreadable file gives an empty array, so a comparison fails instead of the test stopping.
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Chooses a file with the first (or second) file button as the operator would.
    void ChooseFile(int button, const QString& path) {
        // The choice must be queued before the click, because the dialog asks for the file while
        // handling the click.
        m_prompts.fileChoices.push_back(path);
        Click(button);
    }
    void Script(const std::vector<sim::CaptureStep>& steps) {
        OnModule([&](sim::ModuleEngine& engine) { engine.FingerSensor().Script(steps); });
    }
    std::vector<sim::HostPacket> DataPackets() {
        std::vector<sim::HostPacket> data;
        for (const sim::HostPacket& packet : ModulePackets()) {
            if (packet.isData) {
                data.push_back(packet);
            }
        }
        return data;
    }

    QTemporaryDir m_folder;
};

TEST_F(Templates, ReadSaveLoadAndWriteBack) {
    // This reads slot 2, so there is a record to save.
    Send(CMD_READ_TEMPLATE, "2");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Success\r\nTemplate No : 2");
    EXPECT_EQ(Text(IDC_RESPONSE_HEX).count("\r\n"), 50) << "all 510 bytes of the data packet";
    EXPECT_TRUE(Enabled(IDC_TEMPLATE_PATH));
    EXPECT_TRUE(Enabled(IDC_TEMPLATE_FILE));
    EXPECT_EQ(Caption(IDC_TEMPLATE_FILE), "Save...");

    const QString saved = Path("finger2.fpt");
    ChooseFile(IDC_TEMPLATE_FILE, saved);
    ASSERT_EQ(m_prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(m_prompts.fileRequests[0].save);
    EXPECT_EQ(m_prompts.fileRequests[0].filters, QList<FileFilter>({{"Template File(*.fpt)", "*.fpt"}}));
    EXPECT_EQ(m_prompts.fileRequests[0].defaultSuffix, "fpt");
    // An empty start folder means the working folder is used.
    EXPECT_EQ(m_prompts.fileRequests[0].startFolder, "") << "nothing chosen yet: the working folder";
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, "Success to save template file");
    EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(Text(IDC_TEMPLATE_PATH), saved);
    EXPECT_EQ(ReadFile(saved), Bytes(sim::MakeTemplate(2))) << "the file's bytes are the module's record";

    Choose(CMD_WRITE_TEMPLATE);
    // For Write Template the number field stays disabled until a file has been chosen.
    EXPECT_FALSE(Enabled(IDC_PARAM));
    ChooseFile(IDC_TEMPLATE_FILE, saved);
    ASSERT_EQ(m_prompts.fileRequests.size(), 2u);
    EXPECT_EQ(m_prompts.fileRequests[1].startFolder, m_folder.path()) << "where the last file was saved";
    EXPECT_TRUE(Enabled(IDC_PARAM)) << "the number is typed once the file is chosen";
    EXPECT_EQ(m_dialog->focusWidget(), m_dialog->Control(IDC_PARAM));
    Type("10");
    Click(IDC_SEND);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Success\r\nTemplate No : 10");
    // The number 10 is shown as the hex word "000a".
    EXPECT_EQ(Text(IDC_COMMAND_DAT), "000a");
    EXPECT_EQ(Text(IDC_COMMAND_HEX).count("\r\n"), 50) << "all 508 bytes of the data packet";
    const auto dataPackets = DataPackets();
    ASSERT_EQ(dataPackets.size(), 1u);
    const sim::HostPacket& data = dataPackets[0];
    // The data packet is 508 bytes, and its last word, at offset 506, is the checksum that the
    // dialog shows.
    EXPECT_EQ(Text(IDC_COMMAND_CKS), QString::asprintf("%04X", ReadWord(data.bytes.data(), 506)));
    // LEN 500 is the 2-byte slot number plus the 498-byte template. The 8 remaining bytes of the
    // 508 are framing.
    EXPECT_EQ(ReadWord(data.bytes.data(), OFFSET_LEN), 500);
    EXPECT_EQ(ReadWord(data.bytes.data(), OFFSET_DATA), 10);
    // Slot 10 on the module now holds the bytes of template 2, which came in through the file.
    EXPECT_TRUE(m_module->WithEngine(
        [](sim::ModuleEngine& engine) { return engine.State().templateSlots[10] == sim::MakeTemplate(2); }));
}

// The start folder moves only after a file has actually been written or read. A failed save, or a
// choice that has not been sent yet, leaves it unchanged.
TEST_F(Templates, FileDialogsOpenOnlyWhereAFileWasSavedOrRead) {
    Send(CMD_READ_TEMPLATE, "2");
    ASSERT_TRUE(WaitForEnd());
    // Nothing can be created under /proc, so the save fails.
    ChooseFile(IDC_TEMPLATE_FILE, "/proc/finger2.fpt");  // no file can be made there
    EXPECT_EQ(m_prompts.Texts(), QStringList{"Fail to save template file"});

    const QString file = WriteFile("two.fpt", Bytes(sim::MakeTemplate(2)));
    Choose(CMD_VERIFY_DOWNLOADED_FEATURE);
    // Both choices are made before any Send, so fileRequests[1] and [2] still start in the working
    // folder.
    ChooseFile(IDC_TEMPLATE_FILE, file);
    ChooseFile(IDC_TEMPLATE_FILE, file);
    Click(IDC_SEND);
    ASSERT_TRUE(WaitForEnd());
    // This request comes after Send read the file, so it starts in that file's folder.
    ChooseFile(IDC_TEMPLATE_FILE, file);
    ASSERT_EQ(m_prompts.fileRequests.size(), 4u);
    EXPECT_EQ(m_prompts.fileRequests[1].startFolder, "") << "not where a save failed";
    EXPECT_EQ(m_prompts.fileRequests[2].startFolder, "") << "not where a file was only chosen";
    EXPECT_EQ(m_prompts.fileRequests[3].startFolder, m_folder.path()) << "where the file was read";
}

TEST_F(Templates, VerifyDownloadedFeatureAgainstAFile) {
    const QString file = WriteFile("five.fpt", Bytes(sim::MakeTemplate(5)));
    // Finger 5 matches the file's template and finger 6 does not.
    for (const auto& [finger, result] :
         {std::pair{5, "Result : Verify OK"}, std::pair{6, "Result : Fail\r\nVerify NG"}}) {
        Script({{Kind::Finger, static_cast<sim::FingerId>(finger), 20}});
        Choose(CMD_VERIFY_DOWNLOADED_FEATURE);
        EXPECT_FALSE(Enabled(IDC_PARAM));
        ChooseFile(IDC_TEMPLATE_FILE, file);
        EXPECT_FALSE(Enabled(IDC_PARAM)) << "no number for this command";
        Click(IDC_SEND);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Text(IDC_RESULT), result);
        EXPECT_TRUE(Enabled(IDC_TEMPLATE_FILE));
        EXPECT_TRUE(Enabled(IDC_DISCONNECT));
    }
    const auto dataPackets = DataPackets();
    ASSERT_EQ(dataPackets.size(), 2u) << "one for each verify";
    const sim::HostPacket& data = dataPackets[1];
    // For a verify the data is the bare 498-byte template. The 8 framing bytes bring the packet to
    // 506.
    EXPECT_EQ(ReadWord(data.bytes.data(), OFFSET_LEN), 498);
    EXPECT_EQ(data.bytes.size(), 506u);
}

TEST_F(Templates, IdentifyDownloadedFeatureReportsTheDownloadThenTheMatch) {
    // Manual mode keeps the module waiting until PlaceFinger is called.
    OnModule([](sim::ModuleEngine& engine) { engine.FingerSensor().SetMode(sim::FingerMode::Manual); });
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
    ChooseFile(IDC_TEMPLATE_FILE, WriteFile("a.fpt", Bytes(sim::MakeTemplate(7))));
    ChooseFile(IDC_SECOND_TEMPLATE_FILE, WriteFile("b.fpt", Bytes(sim::MakeTemplate(8))));
    // "All Files" lists every file, those without a dot in their name too.
    EXPECT_EQ(m_prompts.fileRequests.back().filters,
              QList<FileFilter>({{"Template File(*.fpt)", "*.fpt"}, {"All Files (*.*)", "*"}}));
    // Only the second file button's request allows several files.
    EXPECT_TRUE(m_prompts.fileRequests.back().allowMultiple);
    Click(IDC_SEND);
    // The download is reported first; the exchange then stays open for the finger.
    ASSERT_TRUE(WaitForResult("Result : Download Success\r\nInput your finger"));
    // The module waits for a finger, and the wait can be cancelled.
    EXPECT_TRUE(m_dialog->ExchangeRunning());
    ASSERT_TRUE(WaitFor([this] { return Enabled(IDC_FP_CANCEL); }));
    PlaceFinger(8);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Identify OK.");
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_TEMPLATE_FILE));
    EXPECT_TRUE(Enabled(IDC_SECOND_TEMPLATE_FILE));
    const auto data = DataPackets();
    ASSERT_EQ(data.size(), 2u);
    // The first data word numbers the templates 1 and then 2, in the order they were sent.
    EXPECT_EQ(ReadWord(data[0].bytes.data(), OFFSET_DATA), 1);
    EXPECT_EQ(ReadWord(data[1].bytes.data(), OFFSET_DATA), 2);
}

// FP CANCEL of an Identify Downloaded is armed 500 ms after the worker took the second template, so that
// the cancel can never overtake it. Closing the window in that moment, while the module has not yet
// answered the template, keeps the same arming.
TEST_F(Templates, ClosingRightAfterTheSecondTemplateCancelsOnlyOnceTheCancelIsArmed) {
    using Clock = std::chrono::steady_clock;
    // The mutex guards arrived, because the observer fills it while the test thread polls it.
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::vector<std::uint8_t>>> arrived;
    OnModule([&](sim::ModuleEngine& engine) {
        engine.FingerSensor().SetMode(sim::FingerMode::Manual);
        // Only the answer to the second template is delayed, by 2000. This leaves the window
        // closing while that answer is still outstanding.
        sim::Fault slowDownload = sim::Fault::Late(2000).For(CMD_IDENTIFY_DOWNLOADED_FEATURE);
        slowDownload.after = 2;  // the answer to the second template
        engine.InjectFault(slowDownload);
        engine.SetPacketObserver([&](const sim::LinePacket& packet) {
            if (packet.fromHost) {
                std::lock_guard lock(mutex);
                arrived.emplace_back(Clock::now(), packet.bytes);
            }
        });
    });
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
    ChooseFile(IDC_TEMPLATE_FILE, WriteFile("a.fpt", Bytes(sim::MakeTemplate(7))));
    ChooseFile(IDC_SECOND_TEMPLATE_FILE, WriteFile("b.fpt", Bytes(sim::MakeTemplate(8))));
    Click(IDC_SEND);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        // Three packets from the host: the command and both templates.
        return arrived.size() == 3u;  // the command and both templates
    }));
    // The close happens during the delay, before the module has answered the second template.
    m_dialog->close();
    EXPECT_FALSE(m_serial.IsOpen());
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        // The fourth packet is the one the close sends.
        return arrived.size() == 4u;
    }));
    // The observer is removed before mutex and arrived go out of scope, since it captures both by
    // reference.
    OnModule([](sim::ModuleEngine& engine) { engine.SetPacketObserver({}); });
    std::lock_guard lock(mutex);
    EXPECT_EQ(ReadWord(arrived[3].second.data(), OFFSET_CODE), CMD_FP_CANCEL);
    // The check leaves 100 ms of slack under the 500 ms arming delay.
    EXPECT_GE(arrived[3].first - arrived[2].first, std::chrono::milliseconds(400))
        << "the cancel went out before it was armed";
}

TEST_F(Templates, IdentifyDownloadedStopsWhenTheFirstTemplateIsRefused) {
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
    // A file of zeros is a valid file but no template of this module.
    ChooseFile(IDC_TEMPLATE_FILE, WriteFile("zeros.fpt", QByteArray(498, '\0')));
    ChooseFile(IDC_SECOND_TEMPLATE_FILE, WriteFile("b.fpt", Bytes(sim::MakeTemplate(8))));
    Click(IDC_SEND);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Fail\r\nInvalid Template Data");
    // Only the first data packet goes out. The command then ends, and Send is usable again.
    EXPECT_EQ(DataPackets().size(), 1u) << "the second template is never sent";
    EXPECT_TRUE(Enabled(IDC_SEND));
}

TEST_F(Templates, EnrollDataIsRefusedUntilAnEnrollInRam) {
    // Without an enroll in RAM the command is refused locally with an error box, and Send stays
    // enabled.
    Send(CMD_GET_ENROLL_DATA);
    ASSERT_EQ(m_prompts.messages.size(), 1u);
    EXPECT_EQ(m_prompts.messages[0].text, "Please Run First Command 'Enroll And Store To RAM' .");
    EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(Enabled(IDC_SEND));

    Send(CMD_ENROLL_AND_STORE_IN_RAM);
    ASSERT_TRUE(WaitForEnd());
    // The enroll stays usable for repeated requests.
    for (int time = 0; time < 2; ++time) {  // accepted again and again until another command
        Send(CMD_GET_ENROLL_DATA);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(Text(IDC_RESULT), "Result : Success");
        EXPECT_EQ(m_dialog->FirstTemplate(), sim::MakeTemplate(1));
        EXPECT_TRUE(Enabled(IDC_TEMPLATE_FILE));
    }
    // Any other command ends that acceptance, so the next request is refused again.
    Send(CMD_GET_FW_VERSION);
    ASSERT_TRUE(WaitForEnd());
    m_prompts.Clear();
    Send(CMD_GET_ENROLL_DATA);
    EXPECT_EQ(m_prompts.messages.size(), 1u);
}

TEST_F(Templates, FeatureDataOfALiveFingerCanBeSaved) {
    Script({{Kind::Finger, 42, 20}});
    Send(CMD_GET_FEATURE_DATA_OF_CAPTURED_FP);
    // The prompt and FP CANCEL are already showing when Send returns, while the finger scan is
    // still pending.
    EXPECT_EQ(Text(IDC_RESULT), "Input your finger");
    EXPECT_TRUE(Enabled(IDC_FP_CANCEL));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Text(IDC_RESULT), "Result : Success");
    EXPECT_EQ(m_dialog->FirstTemplate(), sim::MakeTemplate(42));
    const QString path = Path("live.fpt");
    ChooseFile(IDC_TEMPLATE_FILE, path);
    EXPECT_EQ(ReadFile(path), Bytes(sim::MakeTemplate(42)));
}

TEST_F(Templates, FileChecksBeforeAnythingIsSent) {
    const QByteArray valid = Bytes(sim::MakeTemplate(3));
    QByteArray badSum = valid;
    // Flipping the lowest bit of the last byte keeps the size at 498 but breaks the checksum.
    badSum[497] = static_cast<char>(badSum[497] ^ 1);
    const QString fifo = Path("fifo.fpt");
    // A FIFO that nothing writes to checks that the file is not opened in a way that waits for a
    // writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        QString message;
        QString detail;  // why, under the message
        bool bufferHoldsFile;
    };
    const Case cases[] = {
        {"497 bytes", WriteFile("497.fpt", valid.left(497)), "Invalid template data !",
         "498 bytes expected, the file has 497", false},
        {"499 bytes", WriteFile("499.fpt", valid + QByteArray(1, '\0')), "Invalid template data !",
         "498 bytes expected, the file has 499", false},
        {"empty", WriteFile("empty.fpt", {}), "Invalid template data !", "498 bytes expected, the file has 0", false},
        {"wrong checksum", WriteFile("sum.fpt", badSum), "Invalid template data !", "the checksum does not match",
         true},
        {"missing", Path("missing.fpt"), "Fail to open the template file !", "No such file or directory", false},
        {"a folder", m_folder.path(), "Fail to open the template file !", "not a regular file", false},
        // Nothing writes to it: a window that waited for a writer would hang here.
        {"a FIFO", fifo, "Fail to open the template file !", "not a regular file", false},
    };
    // The packet count before the loop. At the end it proves that no case sent anything.
    const std::size_t sent = ModulePackets().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemplateRecord before = m_dialog->FirstTemplate();
        m_prompts.Clear();
        Choose(CMD_WRITE_TEMPLATE);
        ChooseFile(IDC_TEMPLATE_FILE, c.path);
        Type("5");
        Click(IDC_SEND);
        ASSERT_EQ(m_prompts.Texts(), QStringList{c.message});
        EXPECT_EQ(m_prompts.messages[0].caption, "Tolvane");
        EXPECT_EQ(m_prompts.messages[0].icon, MessageIcon::Warning);
        EXPECT_EQ(m_prompts.messages[0].detail, c.detail);
        const TemplateRecord after = m_dialog->FirstTemplate();
        // Only a file of the right size is loaded into the buffer before its checksum is checked.
        // Every other case leaves the buffer as it was.
        if (c.bufferHoldsFile) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(after.data()), 498), badSum);
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_TRUE(Enabled(IDC_SEND));
        EXPECT_TRUE(Enabled(IDC_COMMAND));
    }
    EXPECT_EQ(ModulePackets().size(), sent);
}

TEST_F(Templates, MissingPathsAreAskedFor) {
    Choose(CMD_WRITE_TEMPLATE);
    Click(IDC_SEND);
    EXPECT_EQ(m_prompts.Texts(), QStringList{"Please select template data file!"});

    m_prompts.Clear();
    Choose(CMD_VERIFY_DOWNLOADED_FEATURE);
    Click(IDC_SEND);
    EXPECT_EQ(m_prompts.Texts(), QStringList{"Please select the template file! "});
    EXPECT_FALSE(Enabled(IDC_DISCONNECT)) << "left closed until a later response opens it";
    EXPECT_TRUE(Enabled(IDC_SEND));

    m_prompts.Clear();
    Choose(CMD_IDENTIFY_DOWNLOADED_FEATURE);
    ChooseFile(IDC_TEMPLATE_FILE, WriteFile("a.fpt", Bytes(sim::MakeTemplate(7))));
    Click(IDC_SEND);
    EXPECT_EQ(m_prompts.Texts(), QStringList{"Please select the second template file ! "});

    m_prompts.Clear();
    Click(IDC_SECOND_TEMPLATE_FILE);  // cancelled
    EXPECT_EQ(Text(IDC_SECOND_TEMPLATE_PATH), "");
}

// A save succeeds exactly where opening the file for writing would, and a refused one leaves the target
// as it was.
TEST_F(Templates, SaveSaysWhetherTheFileCouldBeWritten) {
    // This reads slot 1 so that there is a record to save.
    Send(CMD_READ_TEMPLATE, "1");
    ASSERT_TRUE(WaitForEnd());
    const QByteArray record = Bytes(sim::MakeTemplate(1));
    // The earlier content lets the test see whether a refused save touched the target.
    const QByteArray earlier(498, 'e');
    QDir(m_folder.path()).mkdir("closed");
    const QString closed = Path("closed");
    const QString lockedFile = WriteFile("locked.fpt", earlier);
    QFile::setPermissions(lockedFile, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString openFile = WriteFile("closed/open.fpt", earlier);
    QFile::setPermissions(openFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                        QFile::ReadOther | QFile::WriteOther);
    const QString fifo = Path("fifo.fpt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // The folders let an unprivileged user in; "closed" takes no new file from one.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0777);
    ::chmod(QFile::encodeName(closed).constData(), 0555);
    // Permission bits do not stop root, so each save runs under a non-root effective id and root
    // is restored afterwards.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        QString path;
        bool saved;
        QByteArray contentAfter;  // null: not read back
    };
    const Case cases[] = {
        {"full device", "/dev/full", false, {}},
        {"read-only file", lockedFile, false, earlier},
        {"new file in a folder that takes none", closed + "/new.fpt", false, {}},
        {"writable file in that folder, written in place", openFile, true, record},
        {"FIFO, refused without waiting for a reader", fifo, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts.Clear();
        if (root) {
            // The id is switched only around the click that performs the save.
            ASSERT_EQ(::seteuid(65534), 0);  // root writes anywhere; save as an ordinary user
        }
        ChooseFile(IDC_TEMPLATE_FILE, c.path);
        if (root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        ASSERT_EQ(m_prompts.messages.size(), 1u);
        EXPECT_EQ(m_prompts.messages[0].text, c.saved ? "Success to save template file" : "Fail to save template file");
        EXPECT_EQ(m_prompts.messages[0].icon, c.saved ? MessageIcon::None : MessageIcon::Error);
        EXPECT_EQ(Text(IDC_TEMPLATE_PATH), c.path) << "the path stays in the field";
        if (!c.contentAfter.isNull()) {
            EXPECT_EQ(ReadFile(c.path), c.contentAfter);
        }
    }
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    EXPECT_FALSE(QFile::exists(closed + "/new.fpt"));
    // The only file left in "closed" is open.fpt, so a refused save leaves no stray file behind.
    EXPECT_EQ(QDir(closed).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no file left behind";
    struct stat info {};
    // /dev/full must still be a character device, so the first case did not replace it with a
    // regular file.
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A file dialog stays open until whileOpen has run, as it stays until the operator closes it.
class FileDialogThatWaits : public RecordingPrompts {
public:
    // whileOpen runs before the recorded answer is returned, which is like the operator keeping
    // the dialog open.
    std::optional<QString> ChooseFile(const FileDialogRequest& request) override {
        if (whileOpen) {
            whileOpen();
        }
        return RecordingPrompts::ChooseFile(request);
    }
    std::function<void()> whileOpen;
};

TEST_F(Templates, CompletionArrivingWhileAFileDialogIsOpenIsHandledAfterIt) {
    FileDialogThatWaits prompts;
    // The test starts its own dialog on these prompts and connects again through it.
    StartDialog(m_serial, prompts);
    Connect();
    Send(CMD_READ_TEMPLATE, "2");
    ASSERT_TRUE(WaitForEnd());
    const QString readRcm = Text(IDC_RCM);
    // The LED's exchange runs while the operator saves the template just read.
    Click(IDC_LED);
    // The count before the LED's exchange can complete.
    const int delivered = DeliveredCompletions();
    std::optional<int> deliveredAtClose;
    std::optional<QString> rcmAtClose;
    prompts.whileOpen = [&] {
        (void)WaitFor([&] { return DeliveredCompletions() > delivered; });
        deliveredAtClose = DeliveredCompletions();
        rcmAtClose = Text(IDC_RCM);
    };
    prompts.fileChoices.push_back(Path("two.fpt"));
    Click(IDC_TEMPLATE_FILE);
    prompts.whileOpen = nullptr;

    // Both values are set only if whileOpen ran inside the file dialog.
    ASSERT_TRUE(deliveredAtClose && rcmAtClose);
    EXPECT_EQ(*deliveredAtClose, delivered + 1) << "the LED's completion came while the file dialog was open";
    EXPECT_EQ(*rcmAtClose, readRcm) << "and was not handled inside it";
    EXPECT_EQ(prompts.Texts(), QStringList{"Success to save template file"});
    EXPECT_EQ(ReadFile(Path("two.fpt")), Bytes(sim::MakeTemplate(2))) << "the record read, as it was";
    // The LED's completion is applied only after the dialog closes, and then the RCM field shows
    // its command.
    ASSERT_TRUE(WaitFor([this] { return Text(IDC_RCM) == QString::asprintf("%04X", CMD_SLED_CONTROL); }))
        << "handled once the dialog was closed";
}

TEST_F(Templates, BrokenDataPhaseOnTheDialogsThreadDisconnects) {
    struct Case {
        const char* what;
        sim::Fault fault;
        QStringList messages;
    };
    // after = 1 skips the answer to the command, so the fault hits the data phase of Read
    // Template.
    sim::Fault closed = sim::Fault::Of(sim::FaultKind::CloseMidPacket, 100).For(CMD_READ_TEMPLATE);
    closed.after = 1;
    sim::Fault corrupt = sim::Fault::Of(sim::FaultKind::CorruptChecksum).For(CMD_READ_TEMPLATE);
    corrupt.after = 1;
    for (const Case& c :
         {Case{"checksum", corrupt, {}}, Case{"line closed", closed, {"Please check connection with the device !"}}}) {
        SCOPED_TRACE(c.what);
        // Each case starts with a fresh module and connection.
        Restart(FastModule());
        Connect();
        OnModule([&](sim::ModuleEngine& engine) { engine.InjectFault(c.fault); });
        Send(CMD_READ_TEMPLATE, "1");
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(m_prompts.Texts(), c.messages);
        ExpectDisconnected();
    }
}

TEST(TemplateData, DataResponseOfTheWrongLengthStoresNothing) {
    // A module that answers Read Template with a data packet of LEN 500 instead of 502.
    QueuedLine scripted;
    // These are the answers to the three connect queries and to Read Template's command packet, in
    // the order they are asked for.
    for (std::uint16_t code :
         {CMD_TEST_CONNECTION, CMD_GET_SECURITY_LEVEL, CMD_GET_FINGER_TIME_OUT, CMD_READ_TEMPLATE}) {
        scripted.QueueReply(ResponseFrame(code, 0, 0x1111));
    }
    // The 498 data bytes give the reply the wrong LEN, 500.
    scripted.QueueReply(DataResponseFrame(CMD_READ_TEMPLATE, 0, std::vector<std::uint8_t>(498, 0x11)));
    RecordingPrompts prompts;
    ComPortMap ports;
    SerialDeviceInfo device;
    device.path = "/dev/scripted";
    // Port 0 is pointed at the scripted line so that OnConnect opens it.
    ports.SetOverride(0, device);
    CHostDialog dialog(scripted, prompts, ports);
    dialog.show();
    dialog.OnConnect();
    ASSERT_EQ(dialog.Text(IDC_RESULT), "Device was connected.");
    auto* command = static_cast<QComboBox*>(dialog.Control(IDC_COMMAND));
    command->setCurrentIndex(CommandIndexOf(CMD_READ_TEMPLATE));
    // The test drives the dialog's handlers directly, with no fixture or event loop.
    dialog.OnCommandChanged();
    static_cast<QLineEdit*>(dialog.Control(IDC_PARAM))->setText("1");
    dialog.OnSend();
    EXPECT_EQ(dialog.Text(IDC_RESULT), "Result : Fail\r\nCommunication Error");
    // Exactly one failure beep is heard.
    EXPECT_EQ(prompts.beeps, std::vector<Beep>{Beep::Failure});
    EXPECT_EQ(dialog.Text(IDC_RESPONSE_HEX), "");
    // A default TemplateRecord means nothing from the bad reply was kept, and the file button
    // stays disabled.
    EXPECT_EQ(dialog.FirstTemplate(), TemplateRecord{}) << "nothing stored";
    EXPECT_FALSE(dialog.Control(IDC_TEMPLATE_FILE)->isEnabled());
}

}  // namespace
