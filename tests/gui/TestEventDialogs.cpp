// The event editing dialogs through their real widgets, offscreen: the record commands of the
// template and event pages against the simulated module (what a write leaves in the module),
// the confirmation checks of each dialog as a table, the editors' character masks, the code
// finder's matching, the relay editor and the arm-mode question.
#include "MainWindowFixture.h"

#include "Common/EditValidators.h"
#include "Forms/EventDlgs/CidListDlg.h"
#include "Forms/EventDlgs/DestinationList.h"
#include "Forms/EventDlgs/EventDlg.h"
#include "Forms/EventDlgs/RpEditorDlg.h"
#include "Forms/EventDlgs/ShemaDlg.h"
#include "Forms/VoiceCaptionDlg.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QTableView>
#include <QTimer>

#include <functional>

namespace {

using namespace KonfexTest;

// With KONFEX_SCREENSHOTS set to a folder, keeps a picture of _Widget there (the pictures in
// docs/screenshots come from here).
void Snap(QWidget *_Widget, const char *_Name)
{
    // An unset or empty variable gives an empty folder, so an ordinary run saves no pictures and
    // grabs nothing.
    const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // Pending layout and paint events are handled first, so the grab shows the widget as it stands
    // after the test's last change and not an older frame.
    QApplication::processEvents();
    // The picture is named after _Name: for "dialog-template" the file is dialog-template.png in
    // the chosen folder.
    _Widget->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(_Name) + QStringLiteral(".png"));
}

// Picks the item of _Box whose data is _Data, as a user's choice does.
void Choose(QComboBox *_Box, const QString &_Data)
{
    // A fatal assertion in a void helper returns from the helper only, so the calling test goes on
    // with its next step and reports the failure.
    ASSERT_NE(_Box, nullptr);
    // Items are matched on their data, not their shown text. For example, "m3" picks the item
    // whose data is "m3", whatever caption it carries.
    for (int item = 0; item < _Box->count(); ++item) {
        if (_Box->itemData(item).toString() == _Data) {
            _Box->setCurrentIndex(item);
            // setCurrentIndex alone does not emit activated, because Qt sends that signal only for
            // a user's choice. It is emitted here so that handlers listening only to a real choice
            // run too.
            emit _Box->activated(item);
            return;
        }
    }
    // Reached only when no item's data matches, and the message names the box by its object name.
    FAIL() << "no item " << _Data.toStdString() << " in " << _Box->objectName().toStdString();
}

// Replaces an editor's text key by key.
void Retype(QLineEdit *_Editor, const QString &_Text)
{
    ASSERT_NE(_Editor, nullptr);
    // Key events go to the focused widget, so the editor takes focus before any key is sent.
    _Editor->setFocus();
    // Selecting all and then pressing Delete empties the editor through the keyboard path.
    // Validators and change handlers therefore see the deletion as a user's.
    _Editor->selectAll();
    QTest::keyClick(_Editor, Qt::Key_Delete);
    // Each character goes through the editor's masks, so refused characters are dropped as they
    // would be for a user. An empty _Text leaves the editor empty.
    TypeKeys(_Editor, _Text);
}

// Runs _Open, which shows a modal dialog of type TDialog; _Drive works the dialog while it is
// open. A dialog _Drive leaves open is cancelled, so the test never hangs. False when no such
// dialog appeared.
template <class TDialog>
bool WithDialog(const std::function<void()> &_Open, const std::function<void(TDialog &)> &_Drive)
{
    bool seen = false;
    // The zero-delay timer is queued now but fires inside the nested event loop that the modal
    // dialog runs. _Open blocks in that loop, so _Drive works a dialog that is already shown.
    QTimer::singleShot(0, [&] {
        // A modal widget of another type fails the cast, so seen stays false and the caller's
        // check fails instead of driving the wrong dialog.
        auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        _Drive(*dialog);
        // Rejecting ends the dialog's loop, so _Open returns and the test goes on. A dialog that
        // _Drive already closed is left alone.
        if (dialog->isVisible())
            dialog->reject();
    });
    _Open();
    return seen;
}

// Fixture for these tests: it connects to the simulated module, reads it, and reaches the pages'
// grids and commands through the main window.
class EventDialogs : public MainWindowFixture
{
protected:
    void ConnectAndRead()
    {
        // Connects with the simulated module's admin password. The read below needs a live
        // connection, so the order matters.
        PressConnect(S(TSimDefaultModule::AdminPassword));
        ASSERT_TRUE(WaitConnected());
        // The read is started from the general settings page, and its success is asserted so later
        // tests work on data the module actually holds.
        ShowPage("actGeneralSettings");
        ASSERT_TRUE(Run("actRead").Success);
        // The answers the connection did not need are not left for the test's questions.
        TfrmMessageDlg::ClearNextAnswers();
    }

    // Each page is registered under the action that shows it, so the same action name that opens a
    // page finds its grid.
    TGridView *Grid(const char *_Page) const { return m_Window->PageRegistry().ByAction(S(_Page))->Grid(); }

    // Makes the record named _Name the grid's current one.
    void Select(const char *_Page, const QString &_Name)
    {
        TGridView *grid = Grid(_Page);
        // Locate moves the table's current record to the row whose NAME equals _Name. It fails the
        // test when no such row exists.
        ASSERT_TRUE(grid->Table().Locate(S("NAME"), _Name)) << _Name.toStdString();
        // Makes the grid's selection follow the table's current record, so the page's commands act
        // on that record.
        grid->SelectCurrentRecord();
    }

    template <class TDialog> bool Command(const char *_Action, const std::function<void(TDialog &)> &_Drive)
    {
        // Triggering the page's action opens its dialog modally, and WithDialog drives the dialog
        // while it is open.
        return WithDialog<TDialog>([this, _Action] { Action(_Action)->trigger(); }, _Drive);
    }

    // Reads the "name" field of every record in the simulated module's table, which is the module
    // side and not the application's model.
    static QStringList SimNames(const std::shared_ptr<TSimTables> &_Tables, const char *_Table)
    {
        QStringList names;
        for (const TSimRecord &record : _Tables->Records(S(_Table)))
            names << record.Field(S("name"));
        return names;
    }

    // An input and type without a visible event.
    std::pair<QString, QString> FreeInputKey() const
    {
        // The model of input events, as it stands now; unwritten changes such as a deletion
        // already count here.
        const TMemData &table = m_Models->dmInEvents().mdInEvents();
        // Inputs 1 to 6 are tried with types "1" and "3", input by input. For example, if input 1
        // holds both types and input 2 holds only type "3", the answer is input "2", type "1".
        for (int input = 1; input <= 6; ++input) {
            for (const char *type : { "1", "3" }) {
                if (table.FindRow({ S("INID"), S("CTYPE") }, { input, S(type) }) < 0)
                    return { QString::number(input), S(type) };
            }
        }
        // An empty pair means all twelve keys already have an event.
        return {};
    }

    // Triggers the dialog's own confirm action, which runs its checks and either closes the dialog
    // or keeps it open with a message.
    static void Ok(QDialog &_Dialog) { _Dialog.findChild<QAction *>(S("actOk"))->trigger(); }
};

TEST_F(EventDialogs, RecordsAddedClonedChangedAndDeletedInTheDialogsAreWhatTheModuleHoldsAfterTheWrite)
{
    // Each test starts from a fresh module read, so the rows it picks are the module's default
    // data.
    ConnectAndRead();

    // A template: name and two slots.
    ShowPage("actShemas");
    // actAppend on the template page opens an empty template dialog, which is filled in and
    // confirmed here.
    ASSERT_TRUE(Command<TfrmShemaDlg>("actAppend", [](TfrmShemaDlg &_Dialog) {
        Retype(_Dialog.NameEditor(), S("EJJEL"));
        Choose(_Dialog.ChannelEditor(1), S("m3"));
        Choose(_Dialog.ChannelEditor(2), S("c2"));
        Choose(_Dialog.StateEditor(2), S("1"));
        Snap(&_Dialog, "dialog-template");
        Ok(_Dialog);
    }));

    // An input event deleted after its question.
    ShowPage("actInEvents");
    // The first row's name is taken before the deletion so the write can later be checked for its
    // absence.
    const QString deleted = m_Models->dmInEvents().mdInEvents().RowText(0, S("NAME"));
    Select("actInEvents", deleted);
    // The queued answer is used by the deletion's question. Without it, the question would wait
    // for a user.
    TfrmMessageDlg::SetNextAnswer(mrYes);
    Action("actDelete")->trigger();
    // The row leaves the model at once; the module loses it only on the write below.
    ASSERT_FALSE(m_Models->dmInEvents().mdInEvents().Locate(S("NAME"), deleted));

    // An input event on a free input and type (the deleted one's at least), sent to SMS number
    // 1, with the new template.
    // Named copies: clang 14 cannot capture a structured binding in a lambda.
    const std::pair<QString, QString> freeKey = FreeInputKey();
    const QString input = freeKey.first;
    const QString type = freeKey.second;
    ASSERT_FALSE(input.isEmpty());
    // Captures by reference are used only while Command runs, and the captured locals outlive that
    // call.
    ASSERT_TRUE(Command<TfrmEventDlg>("actAppend", [&](TfrmEventDlg &_Dialog) {
        Retype(_Dialog.findChild<QLineEdit *>(S("edNAME")), S("Uj esemeny"));
        Choose(_Dialog.findChild<QComboBox *>(S("cbINID")), input);
        Choose(_Dialog.findChild<QComboBox *>(S("cbCTYPE")), type);
        Choose(_Dialog.findChild<QComboBox *>(S("cbSNAME")), S("EJJEL"));
        Retype(_Dialog.findChild<QLineEdit *>(S("edMSG")), S("Ajto=nyitva"));
        // Checking the first destination means SMS number 1. The write later shows it as field s1
        // set to "1".
        _Dialog.findChild<TDestinationList *>(S("clS"))->item(0)->setCheckState(Qt::Checked);
        Snap(&_Dialog, "dialog-input-event");
        Ok(_Dialog);
    }));

    // A service event of a type that leaves alarm or recovery open, cloned under a new name as
    // the recovery nobody has set yet.
    ShowPage("actServiceEvents");
    const TMemData &serviceEvents = m_Models->dmServiceEvents().mdServiceEvents();
    QString clonedName;
    // The loop stops at the first MRS service event whose type has no row with CTYPE "3". The
    // clone is then moved to "3", which keeps its type and CTYPE key unique.
    for (int row = 0; row < serviceEvents.RecordCount() && clonedName.isEmpty(); ++row) {
        const QString eventType = serviceEvents.RowText(row, S("ETYPE"));
        if (eventType.startsWith(QLatin1String("MRS"))
            && serviceEvents.FindRow({ S("ETYPE"), S("CTYPE") }, { eventType, S("3") }) < 0)
            clonedName = serviceEvents.RowText(row, S("NAME"));
    }
    ASSERT_FALSE(clonedName.isEmpty());
    Select("actServiceEvents", clonedName);
    ASSERT_TRUE(Command<TfrmEventDlg>("actClone", [&](TfrmEventDlg &_Dialog) {
        // A cloning dialog reports the name of the record it was copied from.
        EXPECT_EQ(_Dialog.ClonedName(), clonedName);
        Retype(_Dialog.findChild<QLineEdit *>(S("edNAME")), S("Klon"));
        auto *typePicker = _Dialog.findChild<QComboBox *>(S("cbCTYPE"));
        // For a clone the type can still be changed, unlike the name of an existing record when it
        // is modified.
        EXPECT_TRUE(typePicker->isEnabled());
        Choose(typePicker, S("3"));
        Ok(_Dialog);
    }));

    // A service event of the supply type shows the module's voltage thresholds.
    Select("actServiceEvents",
        serviceEvents.RowText(serviceEvents.FindRow({ S("ETYPE") }, { S("PWR") }), S("NAME")));
    // The supply service event is opened only to look at its thresholds. Nothing is confirmed
    // here.
    EXPECT_TRUE(Command<TfrmEventDlg>("actModify", [](TfrmEventDlg &_Dialog) {
        EXPECT_TRUE(_Dialog.findChild<QWidget *>(S("lcgPowerThresholds"))->isVisible());
        EXPECT_FALSE(_Dialog.findChild<QWidget *>(S("lcgIncomingCall"))->isVisible());
        EXPECT_FALSE(_Dialog.findChild<QLineEdit *>(S("edNAME"))->isEnabled())
            << "the name is fixed once it exists";
        Snap(&_Dialog, "dialog-service-event");
        // A typed 8 V becomes the lowest threshold; the module's setting keeps it even when
        // the dialog is cancelled.
        auto *low = _Dialog.findChild<QDoubleSpinBox *>(S("ERR:CFG.P1L.DISPLAY"));
        ASSERT_NE(low, nullptr);
        low->setFocus();
        low->selectAll();
        QTest::keyClicks(low, S("8"));
        // Tab leaves the box, which makes it commit and correct the text that was typed.
        QTest::keyClick(low, Qt::Key_Tab);
        EXPECT_DOUBLE_EQ(low->value(), 9.5);
        // Rejecting drops the record's edit, yet the check below shows the setting keeps what the
        // spin box committed.
        _Dialog.reject();
    }));
    // Read from the module's properties, not from the service event record, because the spin box
    // writes the setting itself.
    EXPECT_DOUBLE_EQ(m_Main->Property(S("ERR:CFG.P1L.DISPLAY")).AsFloat(), 9.5);

    // An SMS command's message changed.
    ShowPage("actUevCfg");
    // Selected by its name; after the write, the same record is found on the module side by its
    // command, KAPU.
    Select("actUevCfg", S("Kapunyitás"));
    ASSERT_TRUE(Command<TfrmEventDlg>("actModify", [](TfrmEventDlg &_Dialog) {
        Retype(_Dialog.findChild<QLineEdit *>(S("edMSG")), S("Kapu nyitva"));
        Snap(&_Dialog, "dialog-sms-command");
        Ok(_Dialog);
    }));

    // One write sends the additions, the clone, the deletion and the change together, so every
    // check below reads the module after that write.
    ASSERT_TRUE(Run("actWrite").Success);

    EXPECT_TRUE(SimNames(m_Tables, "EVSCH").contains(S("EJJEL")));
    for (const TSimRecord &record : m_Tables->Records(S("EVSCH"))) {
        if (record.Field(S("name")) == QLatin1String("EJJEL")) {
            // Slot 1's state was never chosen, yet it is written as 1, just like slot 2's chosen
            // state. Each slot is written as channel, a comma, then state.
            EXPECT_EQ(record.Field(S("pr1")), S("m3,1"));
            EXPECT_EQ(record.Field(S("pr2")), S("c2,1"));
        }
    }
    const QStringList inEvents = SimNames(m_Tables, "INEV");
    EXPECT_TRUE(inEvents.contains(S("Uj esemeny")));
    EXPECT_FALSE(inEvents.contains(deleted));
    for (const TSimRecord &record : m_Tables->Records(S("INEV"))) {
        if (record.Field(S("name")) == QLatin1String("Uj esemeny")) {
            // The input and type chosen in the dialog are written back as the text the picker's
            // data held.
            EXPECT_EQ(record.Field(S("inid")), input);
            EXPECT_EQ(record.Field(S("ctype")), type);
            EXPECT_EQ(record.Field(S("sname")), S("EJJEL"));
            EXPECT_EQ(record.Field(S("msg")), S("Ajto=nyitva"));
            EXPECT_EQ(record.Field(S("s1")), S("1"));
        }
    }
    EXPECT_TRUE(SimNames(m_Tables, "SRVEV").contains(S("Klon")));
    // Cloning adds a record: the source stays under its own name next to "Klon".
    EXPECT_TRUE(SimNames(m_Tables, "SRVEV").contains(clonedName)) << "the original stays";
    for (const TSimRecord &record : m_Tables->Records(S("UEVCFG"))) {
        if (record.Field(S("cmd")) == QLatin1String("KAPU")) {
            EXPECT_EQ(record.Field(S("msg")), S("Kapu nyitva"));
        }
    }
    // Every record is as the module holds it again.
    for (TMemData *table : { &m_Models->dmShemas().mdShemas(), &m_Models->dmInEvents().mdInEvents(),
             &m_Models->dmServiceEvents().mdServiceEvents(), &m_Models->dmUevCfg().mdUevCfg() }) {
        for (int row = 0; row < table->RecordCount(); ++row)
            EXPECT_EQ(table->RowValue(row, RecordFields::Status).toInt(), int(ssNone))
                << table->Name().toStdString() << " " << table->RowText(row, S("NAME")).toStdString();
    }
}

TEST_F(EventDialogs, AFailedConfirmationShowsItsMessageAndKeepsTheRecordInEditCancelNeverChecks)
{
    ConnectAndRead();
    // The test needs at least two input events, whose names the name checks reuse below.
    const QString firstIn = m_Models->dmInEvents().mdInEvents().RowText(0, S("NAME"));
    const QString secondIn = m_Models->dmInEvents().mdInEvents().RowText(1, S("NAME"));
    // An input 5 or 6 key without an event, and the arm mode that takes that input.
    QString takenInput;
    QString takenType;
    const TMemData &inEvents = m_Models->dmInEvents().mdInEvents();
    // Input 6 is tried before input 5, and type "1" before "3". The isEmpty guard keeps the first
    // free key, so with only 6/3 and 5/1 free the choice is 6/3.
    for (const int candidate : { 6, 5 }) {
        for (const char *candidateType : { "1", "3" }) {
            if (takenInput.isEmpty()
                && inEvents.FindRow({ S("INID"), S("CTYPE") }, { candidate, S(candidateType) }) < 0) {
                takenInput = QString::number(candidate);
                takenType = S(candidateType);
            }
        }
    }
    // Every key of inputs 5 and 6 is taken, so input 6's events are deleted. The queued Yes
    // answers the question the deletion asks, and 6 with type "1" becomes free.
    if (takenInput.isEmpty()) {
        // Every key of inputs 5 and 6 is used: free one.
        TfrmMessageDlg::SetNextAnswer(mrYes);
        m_Models->dmInEvents().DeleteInEvents(6);
        takenInput = S("6");
        takenType = S("1");
    }
    // One row of the table of checks. Target is the record selected before the command, and is
    // empty for appending. Change is the edit made before confirming, and is empty for confirming
    // as opened. Message is the key of the refusal text expected.
    struct TCase
    {
        const char *What;
        const char *Page;
        const char *Command;
        QString Target; // the record cloned or modified
        std::function<void(QDialog &)> Change;
        const char *Message;
    };
    // Returns a change that retypes the named editor. Editor name and text are captured by value,
    // so the change stays usable after this call returns.
    const auto edit = [](const char *_Editor, const QString &_Text) {
        return [=](QDialog &_Dialog) { Retype(_Dialog.findChild<QLineEdit *>(S(_Editor)), _Text); };
    };
    // Same as edit, for a combo box chosen by item data.
    const auto choose = [](const char *_Editor, const QString &_Data) {
        return [=](QDialog &_Dialog) { Choose(_Dialog.findChild<QComboBox *>(S(_Editor)), _Data); };
    };
    const QList<TCase> cases = {
        { "empty name", "actInEvents", "actModify", firstIn, edit("edNAME", {}), "NameIsRequired" },
        { "name of another event", "actInEvents", "actModify", firstIn, edit("edNAME", secondIn),
            "NameIsNotUnique" },
        { "clone without change", "actInEvents", "actClone", firstIn, {}, "NameIsNotUnique" },
        { "clone renamed, same key", "actInEvents", "actClone", firstIn, edit("edNAME", S("Masik")),
            "InEventIsNotUnique" },
        { "missing code", "actInEvents", "actModify", firstIn, edit("edCCODE", {}), "CidRequired" },
        { "missing partition", "actInEvents", "actModify", firstIn, edit("edCPART", {}), "CidRequired" },
        { "missing zone", "actInEvents", "actModify", firstIn, edit("edCZONE", {}), "CidRequired" },
        // Enter confirms without leaving the field: the code of one digit is refused all the same.
        { "code of one digit", "actInEvents", "actModify", firstIn,
            [](QDialog &_Dialog) {
                // Return is pressed inside the editor, so the dialog is confirmed while the editor
                // still has focus and has not been left.
                auto *code = _Dialog.findChild<QLineEdit *>(S("edCCODE"));
                Retype(code, S("1"));
                QTest::keyClick(code, Qt::Key_Return);
            },
            "InvalidIdentifier" },
        { "input taken by the arm mode", "actInEvents", "actAppend", {},
            [&](QDialog &_Dialog) {
                edit("edNAME", S("Foglalt"))(_Dialog);
                choose("cbINID", takenInput)(_Dialog);
                choose("cbCTYPE", takenType)(_Dialog);
            },
            "NotAvailableInput" },
        { "duplicate command", "actUevCfg", "actModify", S("Kapunyitás"), edit("edCMD", S("ARM")),
            "UevCfgIsNotUnique" },
        { "duplicate service event key", "actServiceEvents", "actClone",
            m_Models->dmServiceEvents().mdServiceEvents().RowText(0, S("NAME")), edit("edNAME", S("Masik")),
            "ServiceEventIsNotUnique" },
        { "duplicate channel in a template", "actShemas", "actModify", S("RIASZTAS"),
            choose("cbChannel3", S("m1")), "ServerIsNotUnique" },
        { "template clone without change", "actShemas", "actClone", S("RIASZTAS"), {}, "NameIsNotUnique" },
    };
    // The input is taken in arm mode 3 (input 5) or 1 (input 6).
    m_Main->mdModuleProperties().Edit();
    // Input 5 maps to mode 3 and input 6 to mode 1. The property is changed between Edit and Post,
    // so it goes through the module properties' record like a user's change would.
    m_Main->Property(S("ARM:CFG.MODE")).SetAsInteger(takenInput == QLatin1String("5") ? 3 : 1);
    m_Main->mdModuleProperties().Post();
    // Counted after the mode change, so the mode change itself is part of the baseline and each
    // case must add nothing.
    const int unwritten = m_Models->UnwrittenChanges();
    // Each case is run three times, once for each way of closing the dialog after the refusal.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        ShowPage(c.Page);
        if (!c.Target.isEmpty())
            Select(c.Page, c.Target);
        TMemData &table = Grid(c.Page)->Table();
        const int records = table.RecordCount();
        // Snapshot of the module's state, compared after each close to show that a refused
        // confirmation sends nothing.
        const QStringList before = ModuleState();
        for (const char *close : { "Cancel", "Escape", "CloseBox" }) {
            SCOPED_TRACE(close);
            // Messages and queued answers left over from the previous pass are dropped, so each
            // pass starts clean.
            m_Shown.clear();
            TfrmMessageDlg::ClearNextAnswers();
            // Six Cancel answers are queued so that any question a check may ask is answered
            // instead of waiting. Six leaves room for more questions than one pass is expected to
            // ask.
            for (int i = 0; i < 6; ++i)
                TfrmMessageDlg::SetNextAnswer(mrCancel);
            // QDialog accepts any dialog type, so one table can cover the event, template and
            // command dialogs alike.
            ASSERT_TRUE(Command<QDialog>(c.Command, [&](QDialog &_Dialog) {
                if (c.Change)
                    c.Change(_Dialog);
                // Cleared after the change, because a change such as Return in the code editor
                // already shows a message. Only what the Ok below shows is checked.
                m_Shown.clear();
                Ok(_Dialog);
                EXPECT_TRUE(_Dialog.isVisible()) << "the dialog stays open";
                EXPECT_NE(table.State(), TMemData::dsBrowse) << "the record stays in edit";
                ASSERT_FALSE(m_Shown.isEmpty());
                // The last message shown is compared, since a check may show other messages before
                // its refusal.
                EXPECT_EQ(m_Shown.last().Text, Text(c.Message));
                // Closing never checks: no message, the edit is dropped.
                m_Shown.clear();
                if (QLatin1String(close) == QLatin1String("Cancel"))
                    _Dialog.findChild<QPushButton *>(S("btnClose"))->click();
                else if (QLatin1String(close) == QLatin1String("Escape"))
                    QTest::keyClick(&_Dialog, Qt::Key_Escape);
                else
                    _Dialog.close();
                EXPECT_FALSE(_Dialog.isVisible());
                // Lets any deferred message appear before the emptiness check, so a late check
                // after closing would still be caught.
                QApplication::processEvents();
                EXPECT_TRUE(m_Shown.isEmpty()) << m_Shown.value(0).Text.toStdString();
            }));
            // After the dialog is gone, the table is browsing again and has the same number of
            // records. Nothing was appended or cloned by any of the three closes.
            EXPECT_EQ(table.State(), TMemData::dsBrowse);
            EXPECT_EQ(table.RecordCount(), records);
            EXPECT_EQ(m_Models->UnwrittenChanges(), unwritten) << "the model is as it was";
            EXPECT_EQ(ModuleState(), before);
        }
    }
}

TEST_F(EventDialogs, RefusedCharactersCanNeitherBeTypedNorPasted)
{
    ConnectAndRead();
    ShowPage("actUevCfg");
    Select("actUevCfg", S("Kapunyitás"));
    ASSERT_TRUE(Command<TfrmEventDlg>("actModify", [](TfrmEventDlg &_Dialog) {
        // Typed text, then what each editor keeps. The name drops = $ ' %. The message keeps = and
        // $ but drops ' and %. The command drops the space. The code keeps digits only. The
        // partition keeps the first two characters.
        const struct
        {
            const char *Editor;
            const char *Typed;
            const char *Kept;
        } cases[] = {
            { "edNAME", "a=b$c'd%e", "abcde" },
            { "edMSG", "a=b$c'd%e", "a=b$cde" },
            { "edCMD", "KAPU NYIT", "KAPUNYIT" },
            { "edCCODE", "1a2.3", "123" },
            { "edCPART", "123", "12" },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Editor);
            auto *editor = _Dialog.findChild<QLineEdit *>(S(c.Editor));
            ASSERT_NE(editor, nullptr);
            // Typing goes through the editor's mask one key at a time, so refused keys are dropped
            // and the rest stay.
            Retype(editor, S(c.Typed));
            EXPECT_EQ(editor->text(), S(c.Kept));
            // Pasting a text with a refused character leaves the editor as it was.
            editor->selectAll();
            // The comma is refused by all five editors. The whole paste is therefore turned down,
            // rather than filtered the way typed keys are, and the selected text stays as it was.
            QApplication::clipboard()->setText(S("x,y"));
            editor->paste();
            EXPECT_EQ(editor->text(), S(c.Kept));
        }
    }));
}

TEST_F(EventDialogs, TheCodeFinderMatchesTheEndUnlessThePatternEndsWithPercent)
{
    ConnectAndRead();
    // The filter is switched off and the table emptied, so the finder sees only the four rows
    // appended below.
    TMemData &codes = m_Models->dmEventLists().mdCidList();
    codes.SetFiltered(false);
    codes.EmptyTable();
    // Three codes have TYPE "1" and one has TYPE "3". With the event's type set to "1", only the
    // three type "1" rows show.
    const std::pair<const char *, const char *> rows[]
        = { { "401", "1" }, { "140", "1" }, { "340", "3" }, { "130", "1" } };
    for (const auto &[code, type] : rows) {
        codes.Append();
        codes.FieldByName(S("CODE")).SetAsString(S(code));
        codes.FieldByName(S("CAPTION")).SetAsString(S("Kód ") + S(code));
        codes.FieldByName(S("TYPE")).SetAsString(S(type));
        codes.Post();
    }
    ShowPage("actInEvents");
    Select("actInEvents", m_Models->dmInEvents().mdInEvents().RowText(0, S("NAME")));
    ASSERT_TRUE(Command<TfrmEventDlg>("actModify", [&](TfrmEventDlg &_Dialog) {
        // Remembered so that closing the finder with no row chosen can be shown to leave the code
        // as it was.
        const QString code = _Dialog.findChild<QLineEdit *>(S("edCCODE"))->text();
        Choose(_Dialog.findChild<QComboBox *>(S("cbCTYPE")), S("1"));
        // OK without a row: no code, the event keeps its code.
        EXPECT_TRUE(
            WithDialog<TfrmCidListDlg>([&] { _Dialog.findChild<QPushButton *>(S("btnCidFinder"))->click(); },
                [&](TfrmCidListDlg &_Finder) {
                    // Column 1 of the finder's view holds the code, and the rows are read in the
                    // order shown.
                    const QStringList shown = [&] {
                        QStringList list;
                        for (int row = 0; row < _Finder.View()->model()->rowCount(); ++row)
                            list << _Finder.View()->model()->index(row, 1).data().toString();
                        return list;
                    }();
                    EXPECT_EQ(shown, (QStringList { S("401"), S("140"), S("130") })) << "alarm codes only";
                    // Patterns are matched against the end of the code unless they end with %, and
                    // _ stands for one character. "40" keeps 140 but not 401. "4%" keeps every
                    // code with a 4, here 401 and 140. "1_0" keeps 140 and 130. An empty filter
                    // keeps all three.
                    const struct
                    {
                        const char *Typed;
                        QStringList Kept;
                    } cases[] = {
                        { "401", { S("401") } },
                        { "40", { S("140") } },
                        { "4%", { S("401"), S("140") } },
                        { "1_0", { S("140"), S("130") } },
                        { "999", {} },
                        { "", { S("401"), S("140"), S("130") } },
                    };
                    for (const auto &c : cases) {
                        // The filter editor of column 1, which is the code column.
                        Retype(_Finder.FilterEditor(1), S(c.Typed));
                        QStringList kept;
                        for (int row = 0; row < _Finder.View()->model()->rowCount(); ++row)
                            kept << _Finder.View()->model()->index(row, 1).data().toString();
                        EXPECT_EQ(kept, c.Kept) << c.Typed;
                        // A filter that leaves nothing says so in the grid.
                        EXPECT_EQ(_Finder.View()->ShowsNoDataText(), kept.isEmpty()) << c.Typed;
                        if (kept.isEmpty()) {
                            EXPECT_EQ(_Finder.View()->NoDataText(), Text("NoDataToDisplayInfoText"));
                            Snap(&_Finder, "dialog-code-finder-empty");
                            // Any pixel unlike the top-left one shows that something was drawn on
                            // an otherwise plain viewport.
                            const QImage empty = _Finder.View()->viewport()->grab().toImage();
                            bool painted = false;
                            for (int y = 0; y < empty.height() && !painted; ++y)
                                for (int x = 0; x < empty.width() && !painted; ++x)
                                    painted = empty.pixel(x, y) != empty.pixel(0, 0);
                            EXPECT_TRUE(painted) << "the text is drawn";
                        }
                    }
                    // Confirming with no row selected closes the finder and yields an empty code.
                    _Finder.findChild<QAction *>(S("actOk"))->trigger();
                    EXPECT_FALSE(_Finder.isVisible());
                    EXPECT_TRUE(_Finder.SelectedCidCode().isEmpty());
                }));
        EXPECT_EQ(_Dialog.findChild<QLineEdit *>(S("edCCODE"))->text(), code);
        // A chosen row's code goes into the event.
        EXPECT_TRUE(
            WithDialog<TfrmCidListDlg>([&] { _Dialog.findChild<QPushButton *>(S("btnCidFinder"))->click(); },
                [&](TfrmCidListDlg &_Finder) {
                    // The filter "40" leaves only 140, so selecting row 0 chooses 140.
                    Retype(_Finder.FilterEditor(1), S("40"));
                    _Finder.View()->selectRow(0);
                    Snap(&_Finder, "dialog-code-finder");
                    _Finder.findChild<QAction *>(S("actOk"))->trigger();
                }));
        EXPECT_EQ(_Dialog.findChild<QLineEdit *>(S("edCCODE"))->text(), S("140"));
        // While the finder was open the main window's actions stayed away.
        EXPECT_FALSE(Action("actRead")->isEnabled());
        EXPECT_FALSE(Action("actWrite")->isEnabled());
    }));
}

// A voice slot is renamed in its dialog: the caption's characters, its checks on "Rendben",
// every way of cancelling, and the write that takes the new caption to the module.
TEST_F(EventDialogs, AVoiceCaptionIsRenamedInItsDialogAndWrittenCancelLeavesTheSlot)
{
    ConnectAndRead();
    ShowPage("actVoiceCaptions");
    TMemData &voices = m_Models->dmVoiceCaptions().mdVoiceCaptions();
    // The assertion inside the lambda returns from the lambda only, and the test goes on to record
    // the failure.
    const auto selectSlot = [&] {
        ASSERT_TRUE(voices.Locate(S("NAME"), S("1")));
        Grid("actVoiceCaptions")->SelectCurrentRecord();
    };
    selectSlot();
    // The slot's caption, the caption of slot 2 and the status are taken before any dialog, as the
    // values that every cancel must leave in place.
    const QString caption = voices.FieldByName(S("CAPTION")).AsString();
    const QString other = voices.RowText(voices.FindRow({ S("NAME") }, { S("2") }), S("CAPTION"));
    ASSERT_FALSE(other.isEmpty());
    const int status = voices.FieldByName(S("STATUS")).AsInteger();

    // Cancelling never checks and leaves the slot as it was, even with an empty caption typed.
    const struct
    {
        const char *Way;
        std::function<void(TfrmVoiceCaptionDlg &)> Cancel;
    } cancels[] = {
        { "Mégse", [](TfrmVoiceCaptionDlg &_Dialog) { _Dialog.CloseButton()->click(); } },
        { "Escape", [](TfrmVoiceCaptionDlg &_Dialog) { QTest::keyClick(&_Dialog, Qt::Key_Escape); } },
        { "close box", [](TfrmVoiceCaptionDlg &_Dialog) { _Dialog.close(); } },
    };
    for (const auto &c : cancels) {
        SCOPED_TRACE(c.Way);
        // Each cancel is tried after an empty caption and after a different one. Neither may bring
        // a check or a change.
        for (const char *typed : { "", "Valami más" }) {
            m_Shown.clear();
            ASSERT_TRUE(Command<TfrmVoiceCaptionDlg>("actModify", [&](TfrmVoiceCaptionDlg &_Dialog) {
                EXPECT_EQ(_Dialog.edIndex()->text(), S("1"));
                EXPECT_EQ(_Dialog.edCaption()->text(), caption);
                // The caption editor has focus when the dialog opens, so typed keys go straight
                // into it.
                EXPECT_EQ(_Dialog.focusWidget(), _Dialog.edCaption());
                Retype(_Dialog.edCaption(), S(typed));
                c.Cancel(_Dialog);
                EXPECT_FALSE(_Dialog.isVisible());
            }));
            // On failure, the texts of every message shown are printed, one per line.
            EXPECT_TRUE(m_Shown.isEmpty()) << ShownTexts().join(u'\n').toStdString();
            EXPECT_EQ(voices.State(), TMemData::dsBrowse);
            EXPECT_EQ(voices.FieldByName(S("CAPTION")).AsString(), caption);
            EXPECT_EQ(voices.FieldByName(S("STATUS")).AsInteger(), status);
        }
    }

    ASSERT_TRUE(Command<TfrmVoiceCaptionDlg>("actModify", [&](TfrmVoiceCaptionDlg &_Dialog) {
        QLineEdit *editor = _Dialog.edCaption();
        // Refused characters can neither be typed nor pasted.
        Retype(editor, S("Ajtó=1'%,?"));
        EXPECT_EQ(editor->text(), S("Ajtó1"));
        editor->selectAll();
        // The | is refused, so the whole paste is turned down and the selected caption stays.
        QApplication::clipboard()->setText(S("x|y"));
        editor->paste();
        EXPECT_EQ(editor->text(), S("Ajtó1"));

        // "Rendben" checks the caption; a refusal keeps the dialog and the slot in edit.
        const struct
        {
            QString Typed;
            const char *Message;
        } refusals[] = { { QString(), "NameIsRequired" }, { other, "NameIsNotUnique" } };
        for (const auto &r : refusals) {
            SCOPED_TRACE(r.Message);
            m_Shown.clear();
            Retype(editor, r.Typed);
            // The queued Ok answers the warning, so the check returns without waiting.
            TfrmMessageDlg::SetNextAnswer(mrOk);
            // Enter confirms as "Rendben" does.
            QTest::keyClick(editor, Qt::Key_Return);
            // Exactly one warning per refusal. A second one would mean the check ran twice.
            ASSERT_EQ(m_Shown.size(), 1);
            EXPECT_EQ(m_Shown.first().Type, mtWarning);
            EXPECT_EQ(m_Shown.first().Text, Text(r.Message));
            EXPECT_TRUE(_Dialog.isVisible());
            EXPECT_EQ(voices.State(), TMemData::dsEdit);
        }
        Retype(editor, S("Bejárati ajtó"));
        Snap(&_Dialog, "dialog-voice-caption");
        _Dialog.actOk()->trigger();
        EXPECT_FALSE(_Dialog.isVisible());
    }));
    EXPECT_EQ(voices.State(), TMemData::dsBrowse);
    EXPECT_EQ(voices.FieldByName(S("CAPTION")).AsString(), S("Bejárati ajtó"));
    // The new caption is marked as modified until the write sends it to the module.
    EXPECT_EQ(voices.FieldByName(S("STATUS")).AsInteger(), int(ssModified));

    ShowPage("actGeneralSettings");
    // The outcome's message is printed if the write fails.
    const TReadWriteChain::TOutcome write = Run("actWrite");
    ASSERT_TRUE(write.Success) << write.Message.toStdString();
    QString written;
    // The module's VFLIST record named "1" is the written slot, and its caption field should hold
    // the new text.
    for (const TSimRecord &record : m_Tables->Records(S("VFLIST"))) {
        if (record.Field(S("name")) == S("1"))
            written = record.Field(S("caption"));
    }
    EXPECT_EQ(written, S("Bejárati ajtó"));
    EXPECT_TRUE(voices.Locate(S("NAME"), S("1")));
    // After the write, the slot's status is ssNone again: nothing about it is left to write.
    EXPECT_EQ(voices.FieldByName(S("STATUS")).AsInteger(), int(ssNone));
}

TEST_F(EventDialogs, TheRelayEditorLoadsAndSavesMonoAndPulseAndChecksTimesOnCommit)
{
    // The relay editor is created on its own, with no connection. GetRpValue opens it modally and
    // returns the edited text.
    std::unique_ptr<TfrmRpEditorDlg> editor(CreateForm<TfrmRpEditorDlg>());
    // Drives one GetRpValue call. A dialog still open after _Drive is confirmed with its Ok
    // action, and the call's returned text is passed on.
    const auto edit = [&](const char *_Kind, const char *_Value,
                          const std::function<void(TfrmRpEditorDlg &)> &_Drive) {
        QString result;
        WithDialog<TfrmRpEditorDlg>([&] { result = editor->GetRpValue(m_Window.get(), S(_Kind), S(_Value)); },
            [&](TfrmRpEditorDlg &_Dialog) {
                _Drive(_Dialog);
                if (_Dialog.isVisible())
                    _Dialog.findChild<QAction *>(S("actOk"))->trigger();
            });
        return result;
    };
    // Loaded in its largest exact unit, saved in milliseconds.
    EXPECT_EQ(edit("mono", "mono, 2500",
                  [](TfrmRpEditorDlg &_Dialog) {
                      // 2500 ms is not a whole number of seconds, so it is shown as 2500 in
                      // milliseconds.
                      EXPECT_EQ(_Dialog.Time(-1, 0)->text(), S("2500"));
                      Snap(&_Dialog, "dialog-relay-mono");
                  }),
        S("mono, 2500"));
    EXPECT_EQ(edit("mono", "mono, 120000",
                  [](TfrmRpEditorDlg &_Dialog) {
                      // 120000 ms is exactly 2 minutes, so it is shown as 2 with the minute unit.
                      // It is saved back as 120000.
                      EXPECT_EQ(_Dialog.Time(-1, 0)->text(), S("2"));
                      EXPECT_EQ(_Dialog.Unit(-1, 0)->currentData().toInt(), int(EditValidators::muMinute));
                  }),
        S("mono, 120000"));
    // 200 ms typed digit by digit passes through "2" unharmed; 3 ms becomes 5 ms on commit.
    m_Shown.clear();
    EXPECT_EQ(edit("mono", "mono, 1500",
                  [](TfrmRpEditorDlg &_Dialog) {
                      // 1500 ms loads in milliseconds. Typing 200 passes through 2 and 20, and
                      // neither of these is corrected on the way.
                      Retype(_Dialog.Time(-1, 0), S("200"));
                      QTest::keyClick(_Dialog.Time(-1, 0), Qt::Key_Return);
                  }),
        S("mono, 200"));
    EXPECT_TRUE(m_Shown.isEmpty());
    TfrmMessageDlg::SetNextAnswer(mrOk);
    // 3 ms is below what the editor accepts. On commit it becomes 5 and a
    // TimePeriodValidationError message is shown, answered by the queued Ok.
    EXPECT_EQ(
        edit("mono", "mono, 1500", [](TfrmRpEditorDlg &_Dialog) { Retype(_Dialog.Time(-1, 0), S("3")); }),
        S("mono, 5"));
    ASSERT_EQ(m_Shown.size(), 1);
    EXPECT_EQ(m_Shown.first().Text, Text("TimePeriodValidationError"));
    TfrmMessageDlg::SetNextAnswer(mrOk);
    // 120 is typed in milliseconds and the unit is then switched to minutes. 120 minutes would be
    // 7,200,000 ms, but the result is 3,600,000, which is one hour.
    EXPECT_EQ(edit("mono", "mono, 1500",
                  [](TfrmRpEditorDlg &_Dialog) {
                      Retype(_Dialog.Time(-1, 0), S("120"));
                      Choose(_Dialog.Unit(-1, 0), QString::number(EditValidators::muMinute));
                  }),
        S("mono, 3600000"));

    // Three sequences, then back to one.
    const char *const three = "pulse, 10 100 1 5, 200 200 3 1000, 5 5 1 5";
    EXPECT_EQ(edit("pulse", "pulse, 10 100 1 5, 200 200 3 1000",
                  [](TfrmRpEditorDlg &_Dialog) {
                      // The sequence count shows 2 for the two sequences that were loaded.
                      EXPECT_EQ(_Dialog.SequenceCount()->currentData().toInt(), 2);
                      Snap(&_Dialog, "dialog-relay-pulse");
                      // The second sequence's third time, 1000 ms, is shown as 1 second.
                      EXPECT_EQ(_Dialog.Time(1, 2)->text(), S("1"));
                      EXPECT_EQ(_Dialog.Unit(1, 2)->currentData().toInt(), int(EditValidators::muSecond));
                      // Raising the count to 3 adds a third sequence, which is saved as 5 5 1 5.
                      Choose(_Dialog.SequenceCount(), S("3"));
                  }),
        S(three));
    // Lowering the count to 1 keeps only the first sequence in the result.
    EXPECT_EQ(edit("pulse", three, [](TfrmRpEditorDlg &_Dialog) { Choose(_Dialog.SequenceCount(), S("1")); }),
        S("pulse, 10 100 1 5"));
    // A repeat count is brought into 1 … 10.
    EXPECT_EQ(edit("pulse", "pulse, 10 100 1 5",
                  [](TfrmRpEditorDlg &_Dialog) { Retype(_Dialog.Repeat(0), S("15")); }),
        S("pulse, 10 100 10 5"));
    // A missing pause of the second sequence keeps the editor open; cancel gives the old text.
    TfrmMessageDlg::SetNextAnswer(mrOk);
    EXPECT_EQ(edit("pulse", "pulse, 10 100 1 5, 200 200 3 1000",
                  [&](TfrmRpEditorDlg &_Dialog) {
                      m_Shown.clear();
                      // The second sequence's pause is emptied, so the confirmation below must
                      // refuse it.
                      _Dialog.Time(1, 2)->clear();
                      _Dialog.findChild<QAction *>(S("actOk"))->trigger();
                      EXPECT_TRUE(_Dialog.isVisible());
                      ASSERT_EQ(m_Shown.size(), 1);
                      EXPECT_EQ(m_Shown.first().Text, Text("SecondSeqRequired"));
                      // Rejecting makes GetRpValue return the text it was given.
                      _Dialog.reject();
                  }),
        S("pulse, 10 100 1 5, 200 200 3 1000"));
    // More sequences than the editor holds: not loaded, said so, the operation unchanged.
    m_Shown.clear();
    TfrmMessageDlg::SetNextAnswer(mrOk);
    const QString four = S("pulse, 1 1 1 1, 2 2 2 2, 3 3 3 3, 4 4 4 4");
    // Called directly, not through WithDialog, so no editor is expected to open. The four
    // sequences come back unchanged with one message.
    EXPECT_EQ(editor->GetRpValue(m_Window.get(), S("pulse"), four), four);
    EXPECT_EQ(m_Shown.size(), 1);
}

TEST_F(EventDialogs, AnArmModeThatTakesAnInputAsksAndYesDeletesOnlyThatInputsEvents)
{
    ConnectAndRead();
    // The arm mode selector lives on the general settings page and is found by the setting's name.
    ShowPage("actGeneralSettings");
    TdmInEvents &inEvents = m_Models->dmInEvents();
    auto *selector = Widget<QComboBox>(S("ARM:CFG.MODE"));
    ASSERT_NE(selector, nullptr);
    // Whether input 5 has events is recorded, so the Yes below can be shown to leave input 5
    // untouched.
    const bool hasFive = inEvents.HasInEvent(5);
    ASSERT_TRUE(inEvents.HasInEvent(6)) << "the module's default has events on input 6";
    const int previous = m_Main->Property(S("ARM:CFG.MODE")).AsInteger();
    // The module's default mode is 0, the mode the No answer must bring back.
    ASSERT_EQ(previous, 0);

    // No: the previous mode comes back, the events stay.
    m_Shown.clear();
    TfrmMessageDlg::SetNextAnswer(mrNo);
    // Choosing mode 1 asks because input 6 has events. The queued No refuses the change.
    Choose(selector, S("1"));
    // The previous mode may be restored only after queued events run, so the comparison retries
    // until it holds.
    QTRY_COMPARE(m_Main->Property(S("ARM:CFG.MODE")).AsInteger(), previous);
    ASSERT_EQ(m_Shown.size(), 1);
    // The warning is the one for input 6, the input that mode 1 takes.
    EXPECT_EQ(m_Shown.first().Text, Text("ArmModeWarningZ6IN6"));
    EXPECT_TRUE(inEvents.HasInEvent(6));

    // Yes in mode 1: only input 6's events go; input 5 is free in that mode.
    TfrmMessageDlg::SetNextAnswer(mrYes);
    // Mode 1 is chosen again, and the queued Yes is used this time.
    Choose(selector, S("1"));
    EXPECT_EQ(m_Main->Property(S("ARM:CFG.MODE")).AsInteger(), 1);
    EXPECT_FALSE(inEvents.HasInEvent(6));
    // Input 5's events are as they were before, whatever they were.
    EXPECT_EQ(inEvents.HasInEvent(5), hasFive);
}

} // namespace

namespace {

TEST_F(EventDialogs, ADisconnectUnderAnOpenRecordDialogCancelsItFirst)
{
    // Connected and read, so there is a link for the disconnect below to end.
    ConnectAndRead();
    ShowPage("actUevCfg");
    // Selects the SMS command record whose message the dialog will change.
    Select("actUevCfg", S("Kapunyitás"));
    bool closed = false;
    ASSERT_TRUE(Command<TfrmEventDlg>("actModify", [&](TfrmEventDlg &_Dialog) {
        // The message is changed but not confirmed, so the edit stays open on the record.
        Retype(_Dialog.findChild<QLineEdit *>(S("edMSG")), S("Fel nem adott"));
        // The link's end reaches the window while the dialog edits the record.
        m_Window->Disconnect();
        // Recorded inside the dialog's loop, since WithDialog's own reject would close the dialog
        // anyway.
        closed = !_Dialog.isVisible();
    }));
    EXPECT_TRUE(closed);
    // The edit was cancelled, not posted: the table is browsing and no row carries the typed
    // message.
    EXPECT_EQ(m_Models->dmUevCfg().mdUevCfg().State(), TMemData::dsBrowse);
    EXPECT_EQ(m_Models->dmUevCfg().mdUevCfg().FindRow({ S("MSG") }, { S("Fel nem adott") }), -1);
}

} // namespace
