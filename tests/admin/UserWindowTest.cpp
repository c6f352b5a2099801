/*
 * Tests drive the user-editing window and the validation window over a user record file in a
 * temporary directory, pressing named buttons and list entries through the fixture's helpers. They
 * check both the widgets and the records written back. Each test writes the file, if any, before
 * it constructs the window, because the window lists the file's users as soon as it is built. A
 * MessageRecorder captures the message boxes shown while it lives and answers them with a preset
 * result, so the order of the boxes and their texts can be compared.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "AdminFixture.h"
#include "admin/frmUserEdit.h"
#include "admin/frmuvalid.h"

namespace gavlin::test {
namespace {

UserRecord User(const std::string& name, const std::string& flag) {
    return {name + "A", name, "pw", name + "@x.org", "1 Road", "Town", "ST", "123", "555", "Land", flag};
}

// Reads every record in file order and turns each into "real name:flag", with the right-hand
// padding trimmed from the name. Bob flagged "N" becomes "Bob:N", so a whole file's order and
// flags can be compared as one vector.
std::vector<std::string> NamesAndFlags(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (const auto& u : ReadAllRecords<UserRecord>(file)) out.push_back(TrimRight(u.RealName) + ":" + u.Validated);
    return out;
}

TEST(UserEditWindow, OpeningCreatesTheFileAndAddNewStoresTheBoxes) {
    TempDir dir;
    const auto file = RecordPath<UserRecord>(dir.path());
    MessageRecorder messages;
    frmUserEdit window(dir.path());
    // Constructing the window creates the user file even when there is nobody to list.
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(Entries(&window).isEmpty());

    // Add with an empty real name writes nothing and shows exactly one box.
    Click(&window, "cmdAdd");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "Please enter a User Name - Then Select Add New");
    EXPECT_EQ(messages.shown()[0].title, "Category Error");

    // The name holds an accented letter that ISO-8859-1 has and a euro sign that it lacks. The
    // stored name keeps the letter as byte 0xEB, stores '?' for the euro sign, and is padded to
    // 30.
    Child<QLineEdit>(&window, "txtRealName")->setText("Zo\u00eb \u20acuro");
    // This password has 12 characters, and the record keeps its first 10.
    Child<QLineEdit>(&window, "txtPassword")->setText("123456789012");
    // The word "No" is stored as the one-letter flag "N".
    Child<QComboBox>(&window, "cmbValidated")->setEditText("No");
    Click(&window, "cmdAdd");
    const UserRecord added = ReadRecord<UserRecord>(file, 1);
    EXPECT_EQ(added.RealName, Pad("Zo\xEB ?uro", 30));
    EXPECT_EQ(added.Password, "1234567890");
    EXPECT_EQ(added.Validated, "N");
    EXPECT_EQ(added.Alias, std::string(30, ' '));
    EXPECT_EQ(Entries(&window), QStringList({QString::fromLatin1("Zo\xEB ?uro")}));
}

TEST(UserEditWindow, FlagTextOtherThanYesOrNoKeepsTheLastRecordsFlag) {
    TempDir dir;
    const auto file = RecordPath<UserRecord>(dir.path());
    WriteRecords(file, std::vector{User("Ann", "Y"), User("Bob", "N"), User("Cy", "?")});
    frmUserEdit window(dir.path());
    auto* flag = Child<QComboBox>(&window, "cmbValidated");

    // Entry 0 is Ann, whose flag "Y" selects "Yes" in the box.
    ClickEntry(&window, 0);
    EXPECT_EQ(flag->currentText(), "Yes");
    EXPECT_EQ(Child<QLineEdit>(&window, "txtAlias")->text(), QString::fromLatin1(Pad("AnnA", 30)));
    flag->setEditText("typed");  // choosing "Yes" again replaces typed text
    ClickEntry(&window, 0);
    EXPECT_EQ(flag->currentText(), "Yes");
    EXPECT_EQ(flag->currentIndex(), 0);
    ClickEntry(&window, 2);  // neither "Y" nor "N": the box is left as it was
    EXPECT_EQ(flag->currentText(), "Yes");

    flag->setEditText("yes");  // not exactly "Yes": the record read last ("?") keeps its flag
    // The save goes to Cy, the record read last (record 3). Cy's "?" flag is stored as it was, and
    // the boxes are emptied afterwards.
    Click(&window, "cmdSave");
    EXPECT_EQ(ReadRecord<UserRecord>(file, 3).Validated, "?");
    EXPECT_EQ(flag->currentText(), "");
    EXPECT_EQ(Child<QLineEdit>(&window, "txtRealName")->text(), "");

    // Only Bob's flag changes; the flags of Ann and Cy stay as they were.
    ClickEntry(&window, 1);
    flag->setEditText("Yes");
    Click(&window, "cmdSave");
    EXPECT_EQ(NamesAndFlags(file), (std::vector<std::string>{"Ann:Y", "Bob:Y", "Cy:?"}));

    // Save Edit without a selection writes nothing.
    const std::string before = ReadWholeFile(file);
    Child<QLineEdit>(&window, "txtRealName")->setText("Dee");
    Click(&window, "cmdSave");
    EXPECT_EQ(ReadWholeFile(file), before);
}

TEST(UserEditWindow, DeleteRemovesTheSelectedUserAfterConfirmation) {
    // Fields of a case: row is the list entry clicked, with -1 meaning none. answer is the reply
    // the recorder gives to the confirmation. left holds the expected "name:flag" pairs
    // afterwards, and texts holds every box shown, in order.
    struct Case {
        std::vector<std::string> names;
        int row;
        MsgResult answer;
        std::vector<std::string> left;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {{"Ann", "Bob", "Cy"}, 1, MsgResult::Ok, {"Ann:Y", "Cy:Y"}, {"Are you Sure you want to Delete Bob ?"}},
        {{"Ann"}, 0, MsgResult::Ok, {}, {"Are you Sure you want to Delete Ann ?", "There are Now No Users"}},
        {{"Ann", "Bob"}, 1, MsgResult::Cancel, {"Ann:Y", "Bob:Y"}, {"Are you Sure you want to Delete Bob ?"}},
        {{"Ann"}, -1, MsgResult::Ok, {"Ann:Y"}, {"You must first select a User to delete"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = RecordPath<UserRecord>(dir.path());
        std::vector<UserRecord> records;
        for (const auto& n : c.names) records.push_back(User(n, "Y"));
        WriteRecords(file, records);
        MessageRecorder messages;
        messages.answer(c.answer);
        frmUserEdit window(dir.path());
        // With a row of -1 nothing is selected, so Delete must refuse.
        if (c.row >= 0) ClickEntry(&window, c.row);
        Click(&window, "cmdDelete");
        std::vector<std::string> texts;
        for (const auto& m : messages.shown()) texts.push_back(m.text);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(NamesAndFlags(file), c.left);
        // The file is removed when its last user is deleted, so it exists only while a user
        // remains.
        EXPECT_EQ(FileExists(file), !c.left.empty());
        EXPECT_EQ(Entries(&window).size(), static_cast<qsizetype>(c.left.size()));
        if (c.row < 0) {
            EXPECT_EQ(messages.shown()[0].title, "Delete Error");
        }
    }
}

TEST(UserValidationWindow, ListsUnvalidatedUsersAndValidatesThroughThePositionTable) {
    TempDir dir;
    const auto file = RecordPath<UserRecord>(dir.path());
    // Of these four flags, only Ann's "N" and Cy's blank are listed as unvalidated. Bob's
    // lowercase "y" is not listed, and neither is Dee's "Y".
    WriteRecords(file, std::vector{User("Ann", "N"), User("Bob", "y"), User("Cy", " "), User("Dee", "Y")});
    MessageRecorder messages;
    frmuvalid window(dir.path());
    EXPECT_EQ(Entries(&window), QStringList({"Ann", "Cy"}));
    EXPECT_TRUE(Child<QLineEdit>(&window, "txtRealName")->isReadOnly());

    // Entry 1 is Cy, the third record in the file. Validating it must write record 3, not record
    // 2, and this shows that each list row is mapped back to its record's position.
    ClickEntry(&window, 1);
    EXPECT_EQ(Child<QLineEdit>(&window, "txtRealName")->text(), QString::fromLatin1(Pad("Cy", 30)));
    EXPECT_EQ(Child<QLineEdit>(&window, "txtValidated")->text(), "No");
    Click(&window, "cmdValidate");
    EXPECT_EQ(NamesAndFlags(file), (std::vector<std::string>{"Ann:N", "Bob:y", "Cy:Y", "Dee:Y"}));
    // Once validated, a user leaves the list. The remaining entry 0 is Ann.
    EXPECT_EQ(Entries(&window), QStringList({"Ann"}));
    EXPECT_EQ(Child<QLineEdit>(&window, "txtValidated")->text(), "");

    ClickEntry(&window, 0);
    Click(&window, "cmdValidate");
    // Validating the last listed user empties the list and shows no box.
    EXPECT_TRUE(Entries(&window).isEmpty());
    EXPECT_TRUE(messages.shown().empty());
    Click(&window, "cmdValidate");
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, "You Must Select a User to Validate!");
    EXPECT_EQ(messages.shown()[0].title, "ALERT");
    EXPECT_EQ(messages.shown()[0].icon, MsgIcon::Exclamation);
}

// Both user windows say under the boxes whether a registration waits for its
// owner's confirmation (only while it is not validated) or was confirmed; other
// users get no line.
TEST(UserWindows, ShowWhetherARegistrationWaitsForItsOwnersConfirmation) {
    TempDir dir;
    WriteRecords(RecordPath<UserRecord>(dir.path()),
                 std::vector{User("Ann", "N"), User("Bob", "N"), User("Cy", "N"), User("Dee", "Y")});
    WriteWholeFile(dir / "held.txt",
                   "held CONFIRM-ABCDEFGHIJ 2026-03-07 09:00:00 Ann@x.org\r\n"
                   "confirmed - 2026-03-08 09:00:00 bob@X.org\r\n"
                   "held CONFIRM-KLMNOPQRST 2026-03-07 09:00:00 Dee@x.org\r\n");
    const QString held = "Registration held: it waits for its owner's confirmation by mail";
    const QString confirmed = "Registration confirmed by its owner by mail";
    frmUserEdit edit(dir.path());
    frmuvalid validation(dir.path());
    for (QWidget* window : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&validation)}) {
        auto* line = Child<QLabel>(window, "lblConfirmation");
        // The edit window lists all four users. The validation window lists only Ann, Bob and Cy,
        // so its expected texts stop at three.
        const QStringList expected =
            window == &edit ? QStringList{held, confirmed, "", ""} : QStringList{held, confirmed, ""};
        for (int i = 0; i < expected.size(); ++i) {
            ClickEntry(window, i);
            EXPECT_EQ(line->text(), expected[i]) << window->objectName().toStdString() << " " << i;
        }
    }
}

}  // namespace
}  // namespace gavlin::test
