/*
 * Checks the settings store against the text file it keeps under the configuration home. Most
 * tests write through one side and read through the other: values stored by the program are looked
 * up in the raw text, and text written by hand is read through the store. Meter names take the
 * same route, since CTessun reads and writes them through the store in LinkPorts. The last test
 * guards the file's layout by comparing it byte for byte.
 */
#include "platform/profile_store.h"

#include <gtest/gtest.h>

#include <QFile>

#include "platform/folders.h"
#include "meterlink/settings_keys.h"
#include "meterlink/tessun.h"
#include "tests/platform/xdg_fixture.h"

namespace tessun {
namespace {

// Wires a real store and real folders into ports, so that a CTessun made by a test reads and
// writes the same file that the test inspects.
class ProfileStoreTest : public test::XdgFixture {
protected:
    ProfileStoreTest() {
        ports.store = &store;
        ports.folders = &folders;
    }
    QString SettingsFile() const { return ConfigHome() + QStringLiteral("/Velmor/Velmor Tessun.conf"); }

    SettingsProfileStore store;
    XdgFolders folders;
    LinkPorts ports;
};

TEST_F(ProfileStoreTest, EmptyStoreGivesTheDefaults) {
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), 25u);
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyCo2, 550), 550u);
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyStartNotice, 0), 0u);
    CTessun meter(&ports);
    meter.address = 0x0011223344AAull;
    // With no name stored, the name is made up from the address.
    EXPECT_EQ(meter.Name(), "QUORVINE1(0011223344AA)");
    EXPECT_FALSE(QFile::exists(SettingsFile())) << "reading writes nothing back";
}

TEST_F(ProfileStoreTest, NumbersAreUnsignedDecimalTextInTheirSection) {
    // Zero is a stored value like others: it must come back as 0 and not be mistaken for a missing
    // entry, which would give 25.
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 0);
    // The largest 32-bit value would show up as -1 if it were written as a signed number.
    store.WriteProfileInt(kSectionSetting, kKeyCo2, 0xFFFFFFFFu);
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), 0u);
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyCo2, 550), 4294967295u);
    const QByteArray text = ReadFile(SettingsFile());
    EXPECT_TRUE(text.contains("[SETTING]")) << text.constData();
    EXPECT_TRUE(text.contains("PRICE=0\n")) << text.constData();
    EXPECT_TRUE(text.contains("CO2=4294967295\n")) << text.constData();
}

struct StoredNumberCase {
    const char* stored;
    uint32_t expected;
    // An empty parameter would otherwise leave nothing to tell the case by in the test's output.
    friend void PrintTo(const StoredNumberCase& c, std::ostream* os) { *os << (*c.stored ? c.stored : "(empty)"); }
};

// WithParamInterface is used because the fixture already derives from ::testing::Test;
// TestWithParam would bring that base in a second time.
class StoredNumberTest : public ProfileStoreTest, public ::testing::WithParamInterface<StoredNumberCase> {};

TEST_P(StoredNumberTest, ReadsOnlyNumbersThatFit32Bits) {
    // The file is written directly, since WriteProfileInt could not produce texts such as "abc" or
    // "-1".
    WriteFile(SettingsFile(), QByteArray("[SETTING]\nPRICE=") + GetParam().stored + "\n");
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), GetParam().expected) << GetParam().stored;
}

// A text counts only if the whole of it is a decimal number in range. 4294967295 is the last that
// fits and 4294967296 falls back to the default 25; "12abc" is not cut to 12, "0x10" is not read
// as hexadecimal, and an entry that is present but empty gives the default too.
INSTANTIATE_TEST_SUITE_P(Texts, StoredNumberTest,
                         ::testing::Values(StoredNumberCase{"4294967295", 4294967295u}, StoredNumberCase{"31", 31u},
                                           StoredNumberCase{"4294967296", 25u}, StoredNumberCase{"-1", 25u},
                                           StoredNumberCase{"abc", 25u}, StoredNumberCase{"12abc", 25u},
                                           StoredNumberCase{"", 25u}, StoredNumberCase{"0x10", 25u}));

TEST_F(ProfileStoreTest, EveryReadSeesTheFileAsItIsNow) {
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 30);
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), 30u);
    // The file changes behind the store's back after a first read, so a value remembered from that
    // read would give 30 here.
    WriteFile(SettingsFile(), "[SETTING]\nPRICE=12345\n");
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), 12345u);
}

TEST_F(ProfileStoreTest, NamesLiveInTheirOwnAddressSection) {
    CTessun kitchen(&ports);
    kitchen.address = 0x0011223344AAull;
    CTessun office(&ports);
    office.address = 0xA0B0C0D0E0F0ull;
    kitchen.SetName("台所の冷蔵庫");
    // Comma, equals sign and semicolon can have a meaning of their own in such files, so they must
    // survive the way there and back.
    office.SetName("a,b=c;d");
    EXPECT_EQ(kitchen.Name(), "台所の冷蔵庫");
    EXPECT_EQ(office.Name(), "a,b=c;d");
    // The section is the address as twelve upper-case hexadecimal digits, and the "?" would reveal
    // an entry that was not found.
    EXPECT_EQ(store.GetProfileString("0011223344AA", kKeyDeviceName, "?"), "台所の冷蔵庫");
    const QByteArray text = ReadFile(SettingsFile());
    EXPECT_TRUE(text.contains("[0011223344AA]\nDEVICENAME=台所の冷蔵庫\n")) << text.constData();
    EXPECT_TRUE(text.contains("[A0B0C0D0E0F0]")) << text.constData();
}

TEST_F(ProfileStoreTest, RenamingToTheEmptyTextBringsTheDefaultNameBack) {
    CTessun meter(&ports);
    meter.address = 0x0011223344AAull;
    meter.SetName("居間");
    meter.SetName("");
    // The empty name is stored as an empty value, not removed, or "?" would come back. Name() then
    // treats the empty text like no name.
    EXPECT_EQ(store.GetProfileString("0011223344AA", kKeyDeviceName, "?"), "");
    EXPECT_EQ(meter.Name(), "QUORVINE1(0011223344AA)");
}

TEST_F(ProfileStoreTest, TheFileFollowsTheConfigurationHome) {
    EXPECT_EQ(ProfileFilePath(), SettingsFile());
    store.WriteProfileString(kSectionSetting, "X", "1");
    EXPECT_TRUE(QFile::exists(SettingsFile()));
}

}  // namespace
}  // namespace tessun

namespace tessun {
namespace {

TEST_F(ProfileStoreTest, AValueIsWrittenOnlyWhenItChangesSoAnEditedFileKeepsItsLayout) {
    // The comment line, the spaces around the equals sign and the blank line are the layout that a
    // needless rewrite could lose.
    const QByteArray edited =
        "; edited by hand\n[SETTING]\nPRICE = 31\nSTART=1\n\n[025453000001]\nDEVICENAME=台所 の 冷蔵庫\n";
    WriteFile(SettingsFile(), edited);
    // Reads the raw bytes afresh at each call, without going through the store.
    const auto contents = [this] {
        QFile file(SettingsFile());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    // These three writes repeat what the file already holds. The store has to compare values and
    // not text, as "PRICE = 31" must count as 31.
    store.WriteProfileInt(kSectionSetting, kKeyStartNotice, 1);
    store.WriteProfileInt(kSectionSetting, kKeyPrice, 31);
    store.WriteProfileString("025453000001", kKeyDeviceName, "台所 の 冷蔵庫");
    EXPECT_EQ(contents(), edited);

    store.WriteProfileString("025453000001", kKeyDeviceName, "居間");
    // A real change does alter the file, but the values around it must survive, as the price below
    // does.
    EXPECT_NE(contents(), edited);
    EXPECT_EQ(store.GetProfileString("025453000001", kKeyDeviceName, ""), "居間");
    EXPECT_EQ(store.GetProfileInt(kSectionSetting, kKeyPrice, 25), 31u);
    // A value not stored yet is written even when it equals the default.
    store.WriteProfileInt(kSectionSetting, kKeyCo2, 550);
    // Skipping this write because 550 is also the default would leave the entry missing, and a
    // reader passing another default would then get that one.
    EXPECT_TRUE(contents().contains("CO2=550"));
}

}  // namespace
}  // namespace tessun
