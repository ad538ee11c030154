#include <QFile>
#include <QXmlStreamReader>

#include <string>

#include "tests/cli/CtlFixture.h"

namespace {

// Every text in a JUnit file, as an XML reader gives it back; "" when the file is not well-formed XML.
std::string JUnitTexts(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    std::string texts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            texts += xml.text().toString().toStdString();
        }
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            texts += attribute.value().toString().toStdString() + "\n";
        }
    }
    return xml.hasError() ? std::string() : texts;
}

// A module's name as it came is no text to write: what quillonctl writes of it shows every byte, and no
// byte of it moves a terminal's cursor, breaks a line of a table or a file, or breaks the JUnit file.
TEST_F(Ctl, AModulesNameIsWrittenVisiblyByEveryWriter) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"GATE\r\nEAST", "GATE\\x0D\\x0AEAST"},
        {"\x1b[2J\"B\\<&>\x07", "\\x1B[2J\\\"B\\\\<&>\\x07"},
        {"caf\xc3\xa9 \xff\xc2\x9b", "caf\xc3\xa9 \\xFF\\xC2\\x9B"},
        // The longest, its last bytes a line's end: nothing of the checksum after it.
        {"ABCDEFGHIJKL\r\n", "ABCDEFGHIJKL\\x0D\\x0A"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shown);
        OnModule([&](sim::ModuleEngine& engine) { engine.State().deviceName = row.name; });
        std::string output;
        std::string errors;
        // A simulated module of quillonctl's own keeps the scan off the machine's ports.
        EXPECT_EQ(Run({"--simulate", "--module-baud", "9600", "scan"}, &output, &errors), 0) << errors;
        EXPECT_NE(output.find("  " + row.shown + "  "), std::string::npos) << output;

        const std::string backup = Path("backup-" + std::to_string(&row - cases));
        EXPECT_EQ(Run({"backup", backup}, &output, &errors), 0) << errors;
        EXPECT_EQ(Contents(backup + "/manifest.txt").rfind("Backup of " + row.shown + " (device ID", 0), 0u);
        EXPECT_NE(output.find("Backup of " + row.shown + " (device ID"), std::string::npos) << output;

        const std::string junit = Path("report.xml");
        Run({"conformance", "--repeat", "1", "--junit", junit}, &output, &errors);
        const std::string said = "Get Device Name (0121): \"" + row.shown + "\"";
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_NE(JUnitTexts(junit).find(said), std::string::npos) << Contents(junit);
    }
}

}  // namespace
