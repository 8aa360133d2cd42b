// The data-set dialogs under the test display: the address dialog's
// plausibility rules, the single-cell dialog's conversions and its Write
// rule, the editor with its hex editor (keys through the message hook, the
// checksum turning changed, scroll bar, mouse, status line), "save into
// file", and each dialog closing on the thread's cancel flag. Modal dialogs
// are driven by a script of steps; the modeless cell dialog by sent
// messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "dialogs/dataset.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/program_state.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_language.h"
#include "ui/dataset.h"
#include "ui/eol_file.h"
#include "ui/hex_edit.h"
#include "ui/ui.h"

namespace {

// The tests send WM_TIMER with this id themselves, so a tick comes at a known point and no test
// waits for real time.
const UINT_PTR kCellTimerId = 4;
const int kNoOpCommand = 0x7F00;   // no control of the editor has it: a step's end without effect

DWORD HelpId(HWND hDlg) { return static_cast<DWORD>(SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0)); }

// Shared ground for the dialog tests. SetUp puts the program state back and registers the hex
// editor's window classes before a dialog is opened, because the editor's template names such a
// class and could not create its control without it.
class DatasetDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        ASSERT_TRUE(RegisterHexEditClasses(GetModuleHandleW(nullptr)));
        // Start 1, size 512, summed range 1 to 403, checksum stored at 404. The address dialog
        // shows the last two in hexadecimal as 193 and 194, while the size stays decimal.
        Settings.EEPROM = EepromSection{1, 512, 1, 403, 404};
    }
    void TearDown() override
    {
        // Takes out the file dialog replacement that a test may have installed, so the next test
        // does not inherit it.
        SetCommonFileDialogFunction(nullptr);
        ResetTestProgramState();
    }
};

// ---- Address dialog ------------------------------------------------------------

struct AddressCase {
    const char* name;
    // Texts to type, in the order of the dialog's fields. The size is read as decimal and the
    // addresses as hexadecimal: start "258" means 600, which is not below 512, although 258 read
    // as decimal would be.
    const wchar_t *pszStart, *pszSize, *pszCheckStart, *pszCheckEnd, *pszCheckAddress;
    UINT idRefusal;   // 0: accepted
};

// Null: the field as the dialog filled it from the settings (1, 512, 1, 193, 194).
const AddressCase kAddressCases[] = {
    {"DefaultsMean403And404", nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {"ChecksumAddressInsideTheArea", nullptr, nullptr, nullptr, nullptr, L"C8", IDS_CHECKSUM_AREA_IMPLAUSIBLE},
    {"StartNotBelowSize", L"258", nullptr, nullptr, nullptr, nullptr, IDS_DATASET_AREA_IMPLAUSIBLE},
    {"LetterLeftOver", L"1g", nullptr, nullptr, nullptr, nullptr, IDS_DATASET_AREA_IMPLAUSIBLE},
    {"SizeZero", nullptr, L"0", nullptr, nullptr, nullptr, IDS_DATASET_AREA_IMPLAUSIBLE},
    {"Above16Bits", nullptr, L"65536", nullptr, nullptr, nullptr, IDS_DATASET_AREA_IMPLAUSIBLE},
    {"ChecksumStartBelowStart", L"10", nullptr, L"5", nullptr, nullptr, IDS_CHECKSUM_AREA_IMPLAUSIBLE},
    {"ChecksumStartNotBelowEnd", nullptr, nullptr, L"193", nullptr, nullptr, IDS_CHECKSUM_AREA_IMPLAUSIBLE},
    {"ChecksumAddress404TypedAsHexIsBeyondTheCells", nullptr, nullptr, nullptr, nullptr, L"404",
     IDS_CHECKSUM_AREA_IMPLAUSIBLE},
    {"ChecksumEndAtTheSize", nullptr, nullptr, nullptr, L"200", nullptr, IDS_CHECKSUM_AREA_IMPLAUSIBLE},
    {"ChecksumAddressAtTheSize", nullptr, nullptr, nullptr, nullptr, L"200", IDS_CHECKSUM_AREA_IMPLAUSIBLE},
};

// Runs the whole modal dialog once for each case, with a new job and a new script. The call to
// DatasetAddressDialog returns only after the dialog has closed, so the results are checked behind
// it.
TEST_F(DatasetDialogs, AddressPlausibility)
{
    ScopedMsgBoxScript boxes;
    for (const AddressCase& c : kAddressCases) {
        SCOPED_TRACE(c.name);
        // The message box log is shared by the whole loop. Without clearing it, the count of one
        // refusal would include boxes of earlier cases.
        MsgBoxScriptClearLog();
        EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
        DatasetDialogRequest request = {&job, 0, 0, 0};
        DialogScript script;
        // This step runs inside the DatasetAddressDialog call below, within the same turn of the
        // loop, so capturing c by reference is valid.
        script.Then("type and accept", [&](HWND hDlg) {
            EXPECT_EQ(L"1", FieldText(hDlg, IDC_DATASET_START));
            EXPECT_EQ(L"512", FieldText(hDlg, IDC_DATASET_SIZE));
            EXPECT_EQ(L"193", FieldText(hDlg, IDC_CHECKSUM_END));
            EXPECT_EQ(L"194", FieldText(hDlg, IDC_CHECKSUM_ADDRESS));
            EXPECT_EQ(HELP_ID_DIALOG + IDD_DATASET_ADDRESS, HelpId(hDlg));
            const int aid[] = {IDC_DATASET_START, IDC_DATASET_SIZE, IDC_CHECKSUM_START, IDC_CHECKSUM_END,
                               IDC_CHECKSUM_ADDRESS};
            const wchar_t* apsz[] = {c.pszStart, c.pszSize, c.pszCheckStart, c.pszCheckEnd, c.pszCheckAddress};
            // A null text leaves the field as the dialog filled it, so a case changes only the
            // fields it is about.
            for (int i = 0; i < 5; i++)
                if (apsz[i]) SetDlgItemTextW(hDlg, aid[i], apsz[i]);
            // Posted, not sent: the step returns first, and the dialog handles OK afterwards from
            // its message loop.
            PostCommand(hDlg, IDOK);
        });
        // A refused dialog stays open and needs a Cancel to leave its modal loop. An accepted one
        // is already closed, so a second step would have no dialog to run in.
        if (c.idRefusal) script.Then("refused, still open", [](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
        DatasetAddressDialog(script.Owner(), reinterpret_cast<WPARAM>(&request));
        script.ExpectFinished();
        EXPECT_EQ(1, request.fDone);
        const auto log = boxes.Log();
        if (c.idRefusal) {
            // An ASSERT, because log[0] is read next and an empty log has no such element.
            ASSERT_EQ(1u, log.size());
            EXPECT_EQ(c.idRefusal, log[0].idText);
            EXPECT_EQ(static_cast<UINT>(IDS_WRONG_INPUT), log[0].idCaption);
            EXPECT_EQ(1, request.fResult);
            // The job began with wEnd 0. Still finding 0 here shows that refused input was not
            // carried into it.
            EXPECT_EQ(0, job.wEnd);
        } else {
            EXPECT_TRUE(log.empty());
            EXPECT_EQ(0, request.fResult);
            EXPECT_EQ(1, job.wFirst);
            EXPECT_EQ(512, job.wEnd);
            ASSERT_EQ(1, job.nAreas);
            // The field text 193 is hexadecimal: 1 * 256 + 9 * 16 + 3 = 403.
            EXPECT_EQ(403, job.pAreas[0].wTo);
            EXPECT_EQ(404, job.pAreas[0].wChecksumAddress);
            EXPECT_EQ(CHK_SUM8, job.pAreas[0].wKind);
            EXPECT_NE(nullptr, job.pCells);
            EXPECT_EQ(404, Settings.EEPROM.iCheckSum);
        }
        FreeDataset(&job);
    }
}

// Leaves the dialog by its other accepting button. "10" becomes address 0x10 and "100" becomes 100
// cells, no checksum area is made, and the stored size stays 512 although 100 was typed.
TEST_F(DatasetDialogs, AddressWithoutChecksumKeepsNoAreaAndStoresNoSetting)
{
    EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    DatasetDialogRequest request = {&job, 0, 0, 0};
    DialogScript script;
    script.Then("a range without checksum", [](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_DATASET_START, L"10");
        SetDlgItemTextW(hDlg, IDC_DATASET_SIZE, L"100");
        PostCommand(hDlg, IDC_WITHOUT_CHECKSUM);
    });
    DatasetAddressDialog(script.Owner(), reinterpret_cast<WPARAM>(&request));
    script.ExpectFinished();
    EXPECT_EQ(0, request.fResult);
    EXPECT_EQ(0x10, job.wFirst);
    EXPECT_EQ(100, job.wEnd);
    EXPECT_EQ(0, job.nAreas);
    EXPECT_NE(nullptr, job.pCells);
    EXPECT_EQ(512, Settings.EEPROM.iSize);
    FreeDataset(&job);
}

// ---- Cancel flag: each dialog closes on the thread's request -------------------------

TEST_F(DatasetDialogs, CancelFlagClosesTheModalDialogsAsCancelled)
{
    EepromJob job = {kEepromJobCb, 1, 64, AllocEepromCells(64), 0, nullptr};
    // The 1 after the pointer is the cancel flag, already set before the dialog opens. No script
    // drives these two dialogs, so they have to close by themselves or the call would not return.
    DatasetDialogRequest address = {&job, 1, 0, 0};
    DatasetAddressDialog(nullptr, reinterpret_cast<WPARAM>(&address));
    EXPECT_EQ(1, address.fDone);
    EXPECT_EQ(1, address.fResult);

    HexEditData data = {kHexEditDataCb, GetModuleHandleW(nullptr), &job};
    DatasetDialogRequest editor = {&data, 1, 0, 1};
    DatasetEditorDialog(nullptr, reinterpret_cast<WPARAM>(&editor));
    EXPECT_EQ(1, editor.fDone);
    // fResult has opposite senses in the two dialogs: the address dialog gives 0 for accepted and
    // 1 for cancelled, the editor gives 1 for Program and 0 for closing without it.
    EXPECT_EQ(0, editor.fResult) << "closed without programming";
    FreeDataset(&job);
}

// ---- Single-cell dialog ------------------------------------------------------------------

class CellDialog : public DatasetDialogs {
protected:
    // Opens the modeless dialog, whose call returns while the window stays open, and fetches its
    // handle separately. The base SetUp has to run first, since it resets the program state.
    void SetUp() override
    {
        DatasetDialogs::SetUp();
        request = EolCellRequest{};
        request.wAddress = kCellNoEntry;
        request.wFirst = 1;
        // wEnd is exclusive: 511 is the last address the dialog accepts and 512 is refused.
        request.wEnd = 512;
        DatasetCellDialog(nullptr, reinterpret_cast<WPARAM>(&request));
        hDlg = DatasetCellDialogWindow();
    }
    void TearDown() override
    {
        // The close test has already destroyed the window by the time this runs, hence the
        // IsWindow check. Otherwise the window goes here, while the request it works on still
        // exists.
        if (IsWindow(hDlg)) DestroyWindow(hDlg);
        DatasetDialogs::TearDown();
    }
    bool WriteEnabled() const { return IsWindowEnabled(GetDlgItem(hDlg, IDC_CELL_WRITE)) != FALSE; }
    // Sends the button's command straight to the dialog, so its handler has finished when Press
    // returns. The message arrives whether or not the button is enabled.
    void Press(int id) { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    // The dialog and the test talk through this object after the opening call has returned, as the
    // worker thread does in the program. It must therefore outlive the window.
    EolCellRequest request;
    HWND hDlg = nullptr;
};

// Walks one request through typing, writing, reading back and the address limit. Setting a field's
// text makes the edit control notify the dialog at once, so the converted fields can be checked on
// the next line without a message loop.
TEST_F(CellDialog, ConversionsAndTheWriteRule)
{
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(HELP_ID_DIALOG + IDD_DATASET_CELL, HelpId(hDlg));
    DatasetCellDialog(nullptr, reinterpret_cast<WPARAM>(&request));
    EXPECT_EQ(hDlg, DatasetCellDialogWindow()) << "one at a time";
    EXPECT_FALSE(WriteEnabled());

    // 0x1F is 31, shown with 16 binary digits because an address is a WORD. The new value further
    // down gets 8 digits.
    SetDlgItemTextW(hDlg, IDC_CELL_ADDRESS_HEX, L"1F");
    EXPECT_EQ(0x1F, request.wAddress);
    EXPECT_EQ(L"31", FieldText(hDlg, IDC_CELL_ADDRESS_DEC));
    EXPECT_EQ(L"0000000000011111", FieldText(hDlg, IDC_CELL_ADDRESS_BIN));
    EXPECT_EQ(L"1F", FieldText(hDlg, IDC_CELL_ADDRESS_HEX)) << "the field typed into is left alone";

    // 300 does not fit into a byte (255 at most), so the other two notations show a question mark
    // and Write stays disabled, although the address is valid.
    SetDlgItemTextW(hDlg, IDC_CELL_NEW_DEC, L"300");
    EXPECT_EQ(L"?", FieldText(hDlg, IDC_CELL_NEW_HEX));
    EXPECT_EQ(L"?", FieldText(hDlg, IDC_CELL_NEW_BIN));
    EXPECT_FALSE(WriteEnabled());
    // 128 + 32 + 4 + 1 = 165 = 0xA5. With a valid address and a valid value together, Write
    // becomes enabled.
    SetDlgItemTextW(hDlg, IDC_CELL_NEW_BIN, L"10100101");
    EXPECT_EQ(L"A5", FieldText(hDlg, IDC_CELL_NEW_HEX));
    EXPECT_EQ(L"165", FieldText(hDlg, IDC_CELL_NEW_DEC));
    EXPECT_TRUE(WriteEnabled());

    // Write only files a request for the thread. It also empties the new value fields, which
    // disables the button again and keeps a second press from repeating the write.
    Press(IDC_CELL_WRITE);
    EXPECT_EQ(1, request.fWriteReq);
    EXPECT_EQ(0xA5, request.wNewValue);
    EXPECT_EQ(L"", FieldText(hDlg, IDC_CELL_NEW_HEX));
    EXPECT_FALSE(WriteEnabled()) << "until a new value is typed";

    // The thread serves the write and reads the cell back.
    request.fWriteReq = 0;
    request.bValue = 0xA5;
    request.fValueRead = 1;
    // The dialog looks at fValueRead on its timer tick, shows bValue in three notations and resets
    // the flag, so one answer is taken over once.
    SendMessageW(hDlg, WM_TIMER, kCellTimerId, 0);
    EXPECT_EQ(L"A5", FieldText(hDlg, IDC_CELL_VALUE_HEX));
    EXPECT_EQ(L"165", FieldText(hDlg, IDC_CELL_VALUE_DEC));
    EXPECT_EQ(L"10100101", FieldText(hDlg, IDC_CELL_VALUE_BIN));
    EXPECT_EQ(0, request.fValueRead);

    SetDlgItemTextW(hDlg, IDC_CELL_ADDRESS_DEC, L"512");
    EXPECT_EQ(L"?", FieldText(hDlg, IDC_CELL_ADDRESS_HEX)) << "outside the data set";
    // IDOK is the Read button in this dialog: it sets fReadReq and leaves the window open.
    Press(IDOK);
    EXPECT_EQ(0, request.fReadReq) << "no read outside the data set";
    SetDlgItemTextW(hDlg, IDC_CELL_ADDRESS_DEC, L"511");
    Press(IDOK);
    EXPECT_EQ(1, request.fReadReq);
    EXPECT_EQ(L"", FieldText(hDlg, IDC_CELL_VALUE_HEX)) << "empty while the read is pending";
}

// The thread cannot wait on a modeless dialog's return, so closing is a handshake: fClose asks,
// the next tick destroys the window, and fClosed reports it. The dialog's window getter must then
// give null, so that a new dialog can be opened.
TEST_F(CellDialog, CloseFlagClosesTheDialogAtItsTick)
{
    ASSERT_NE(nullptr, hDlg);
    request.fClose = 1;
    SendMessageW(hDlg, WM_TIMER, kCellTimerId, 0);
    EXPECT_FALSE(IsWindow(hDlg));
    EXPECT_EQ(1, request.fClosed);
    EXPECT_EQ(nullptr, DatasetCellDialogWindow());
}

// ---- Editor and hex editor ----------------------------------------------------------

struct EditorJob {
    // The three members point at one another: request to data, data to job. Copying an EditorJob
    // would leave the copy's pointers on the old object, so it is used in place.
    EepromJob job = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    HexEditData data = {kHexEditDataCb, nullptr, &job};
    DatasetDialogRequest request = {&data, 0, 0, 0};
    explicit EditorJob(WORD wEnd)
    {
        job.wFirst = 1;
        job.wEnd = wEnd;
        job.pCells = AllocEepromCells(wEnd);
        // Value and saved value are the low byte of the address, so address 0x101 holds 0x01.
        // Equal values and no CELL_CHANGED flag make the cells start as unedited.
        for (WORD a = 1; a < wEnd; a++) job.pCells[a] = EepromCell{static_cast<BYTE>(a), CELL_VALID, static_cast<BYTE>(a)};
        job.nAreas = 1;
        job.pAreas = AllocChecksumAreas(1);
        // Cells 1 to 0x10 are summed into cell 0x11: 1 + 2 + ... + 16 = 136 = 0x88.
        job.pAreas[0] = ChecksumArea{1, 0x10, 0x11, CHK_SUM8};
        CalcDatasetChecksums(&job);
        // The calculation has just marked the checksum cell as changed. Making it an unedited cell
        // again, with its saved value equal to the sum, lets a test see the mark appear from its
        // own typing.
        job.pCells[0x11].bFlags = CELL_VALID;
        job.pCells[0x11].bSaved = job.pCells[0x11].bValue;
    }
    ~EditorJob() { FreeDataset(&job); }
};

HWND HexOf(HWND hDlg) { return GetDlgItem(hDlg, IDC_HEX_EDIT); }

// Posted so that the key passes through the message loop and its hook; a sent message would go
// directly to the window procedure. The 1 is the repeat count.
void PostKey(HWND hwnd, WPARAM vk) { PostMessageW(hwnd, WM_KEYDOWN, vk, 1); }

std::wstring StatusOf(HWND hDlg)
{
    wchar_t sz[128];
    HexEditStatusText(HexOf(hDlg), sz, 128);
    return sz;
}

// Posted keys are handled only after a step has returned, so each step checks what the one before
// it typed. The command posted behind the keys ends the step once they have been processed.
TEST_F(DatasetDialogs, HexEditorKeysMouseScrollAndStatus)
{
    EditorJob e(512);
    // Kept by value, because the typing below changes the cell.
    const BYTE bSum = e.job.pCells[0x11].bValue;
    DialogScript script;
    script.Then("focus on the cells, type A and 5", [&](HWND hDlg) {
        EXPECT_EQ(HELP_ID_DIALOG + IDD_DATASET_EDITOR, HelpId(hDlg));
        HWND hwndData = HexEditDataWindow(HexOf(hDlg));
        ASSERT_NE(nullptr, hwndData);
        SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(hwndData, SB_VERT, &si));
        EXPECT_EQ(0, si.nMin);
        EXPECT_EQ(31, si.nMax) << "512 cells: 32 rows";
        EXPECT_EQ(16u, si.nPage);
        EXPECT_EQ(1, HexEditCaretAddress(HexOf(hDlg))) << "the caret starts on wFirst";
        SetFocus(hwndData);
        // The first key sets the high digit and the second the low one, after which the caret
        // moves on to the next cell.
        PostKey(hwndData, 'A');
        PostKey(hwndData, '5');
        PostCommand(hDlg, kNoOpCommand);
    });
    script.Then("0xA5, changed; the checksum too; back to the cell shows the old value", [&](HWND hDlg) {
        EXPECT_EQ(0xA5, e.job.pCells[1].bValue);
        EXPECT_TRUE(e.job.pCells[1].bFlags & CELL_CHANGED);
        EXPECT_EQ(2, HexEditCaretAddress(HexOf(hDlg)));
        EXPECT_FALSE(HexEditOnLowNibble(HexOf(hDlg)));
        // Only the difference is applied: 0x88 - 0x01 + 0xA5 = 0x12C, and the cast keeps 0x2C.
        EXPECT_EQ(static_cast<BYTE>(bSum - 1 + 0xA5), e.job.pCells[0x11].bValue);
        EXPECT_TRUE(e.job.pCells[0x11].bFlags & CELL_CHANGED) << "the checksum cell turns changed";
        // The caret moves by digits: from the first digit of cell 2, two steps left lead over the
        // second digit of cell 1 to its first.
        PostKey(HexEditDataWindow(HexOf(hDlg)), VK_LEFT);
        PostKey(HexEditDataWindow(HexOf(hDlg)), VK_LEFT);
        PostCommand(hDlg, kNoOpCommand);
    });
    script.Then("status line; two Backspaces from the next cell", [&](HWND hDlg) {
        EXPECT_EQ(1, HexEditCaretAddress(HexOf(hDlg)));
        // The "alt" part shows bSaved and appears only for a changed cell. The 22 blanks follow
        // the text whatever its length: 36 characters here, 22 for the unchanged cell in the next
        // step.
        EXPECT_EQ(L"0001: 0xA5 165 10100101B (alt: 0x01)" + std::wstring(22, L' '), StatusOf(hDlg));
        HWND hwndData = HexEditDataWindow(HexOf(hDlg));
        PostKey(hwndData, VK_RIGHT);
        PostKey(hwndData, VK_RIGHT);
        PostKey(hwndData, VK_BACK);
        PostKey(hwndData, VK_BACK);
        PostCommand(hDlg, kNoOpCommand);
    });
    script.Then("restored; keypad 1 and 6 type A and F; Down moves a row", [&](HWND hDlg) {
        // Two Backspaces bring back both digits from the saved value. Once the value equals bSaved
        // again, the changed flag goes too, and the checksum returns to its first value.
        EXPECT_EQ(0x01, e.job.pCells[1].bValue);
        EXPECT_FALSE(e.job.pCells[1].bFlags & CELL_CHANGED);
        EXPECT_EQ(bSum, e.job.pCells[0x11].bValue);
        EXPECT_EQ(1, HexEditCaretAddress(HexOf(hDlg)));
        EXPECT_EQ(L"0001: 0x01 1 00000001B" + std::wstring(22, L' '), StatusOf(hDlg));
        HWND hwndData = HexEditDataWindow(HexOf(hDlg));
        PostKey(hwndData, VK_NUMPAD1);
        PostKey(hwndData, VK_NUMPAD6);
        PostKey(hwndData, VK_DOWN);
        PostKey(hwndData, VK_NEXT);
        PostCommand(hDlg, kNoOpCommand);
    });
    script.Then("page down scrolls; a click picks a cell", [&](HWND hDlg) {
        EXPECT_EQ(0xAF, e.job.pCells[1].bValue);
        // Typing left the caret on cell 2, Down adds one row of 16 and Page Down 16 rows of 16:
        // address 274, in row 17. A view of 16 rows that ends with row 17 starts at row 2.
        EXPECT_EQ(2 + 16 + 256, HexEditCaretAddress(HexOf(hDlg))) << "the arrows and pages reached the cells";
        EXPECT_EQ(2, HexEditTopRow(HexOf(hDlg)));
        HWND hwndData = HexEditDataWindow(HexOf(hDlg));
        int cx = 0, cy = 0;
        HexEditCellSize(HexOf(hDlg), &cx, &cy);
        ASSERT_GT(cx, 0);
        ASSERT_GT(cy, 0);
        RECT rcData, rcOuter;
        GetWindowRect(hwndData, &rcData);
        GetClientRect(HexOf(hDlg), &rcOuter);
        // GetWindowRect gives screen coordinates and GetClientRect client ones, so the outer
        // rectangle is mapped to the screen before the two are compared. The 2 is the number of
        // points in a RECT.
        MapWindowPoints(HexOf(hDlg), nullptr, reinterpret_cast<POINT*>(&rcOuter), 2);
        EXPECT_LE(rcData.bottom, rcOuter.bottom - cy) << "the status line's row stays uncovered";
        // Row 1 of the view (row 3), cell 4, on its second digit.
        SendMessageW(hwndData, WM_LBUTTONDOWN, 0, MAKELPARAM((5 + 3 * 4 + 2) * cx + 1, cy + 1));
        // The click was in column 5 + 3 * 4 + 2 = 19: five columns before the cells, three for
        // each cell, and the second digit two columns into cell 4. The view's top row is 2, so its
        // row 1 is row 3.
        EXPECT_EQ(3 * 16 + 4, HexEditCaretAddress(HexOf(hDlg)));
        EXPECT_TRUE(HexEditOnLowNibble(HexOf(hDlg)));
        // From top row 2 one page would reach 18, but 32 rows less 16 visible allow 16 at most.
        // The second page shows that the view stays there.
        SendMessageW(hwndData, WM_VSCROLL, SB_PAGEDOWN, 0);
        SendMessageW(hwndData, WM_VSCROLL, SB_PAGEDOWN, 0);
        EXPECT_EQ(16, HexEditTopRow(HexOf(hDlg))) << "kept at row count - 16";
        SendMessageW(hwndData, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        SendMessageW(hwndData, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
        EXPECT_EQ(1, HexEditCaretAddress(HexOf(hDlg))) << "below wFirst: wFirst";
        EXPECT_FALSE(HexEditOnLowNibble(HexOf(hDlg)));
        PostCommand(hDlg, IDOK);
    });
    DatasetEditorDialog(script.Owner(), reinterpret_cast<WPARAM>(&e.request));
    script.ExpectFinished();
    EXPECT_EQ(1, e.request.fResult) << "Program";
    EXPECT_EQ(1, e.request.fDone);
}

// 256 cells are exactly the 16 rows of one page, so there is nothing to scroll. The test then
// saves through a replaced file dialog and reads the file back into a second job.
TEST_F(DatasetDialogs, EditorOf256CellsHasNoUsableScrollBarAndSavesIntoAFile)
{
    EditorJob e(256);
    wchar_t szDir[MAX_PATH];
    GetTempPathW(MAX_PATH, szDir);
    // Static, because the replacement below is a lambda without captures and can reach only a
    // variable of static storage.
    static std::wstring path;
    path = std::wstring(szDir) + L"kds_editor_save_test.eol";
    // A file left by an earlier run could make the reading below succeed without any saving.
    DeleteFileW(path.c_str());
    SetCommonFileDialogFunction([](OPENFILENAMEW* pOfn, BOOL fSave) -> BOOL {
        EXPECT_TRUE(fSave);
        EXPECT_TRUE(pOfn->Flags & OFN_OVERWRITEPROMPT);
        lstrcpynW(pOfn->lpstrFile, path.c_str(), pOfn->nMaxFile);
        return TRUE;
    });
    DialogScript script;
    script.Then("no scroll bar; save", [&](HWND hDlg) {
        HWND hwndData = HexEditDataWindow(HexOf(hDlg));
        ASSERT_NE(nullptr, hwndData);
        EXPECT_EQ(0, GetWindowLongPtrW(hwndData, GWL_STYLE) & WS_VSCROLL);
        PostCommand(hDlg, IDC_SAVE_TO_FILE);
    });
    script.Then("still open after saving", [&](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
    DatasetEditorDialog(script.Owner(), reinterpret_cast<WPARAM>(&e.request));
    script.ExpectFinished();
    EXPECT_EQ(0, e.request.fResult);
    EXPECT_STREQ(path.c_str(), Settings.Setting.szWriteEOL);
    EepromJob back = {kEepromJobCb, 1, 256, AllocEepromCells(256), 0, nullptr};
    EXPECT_TRUE(ReadEolFile(path.c_str(), &back));
    // Cell 255 is the last one, as wEnd 256 is exclusive, and it held its own address. Finding
    // 0xFF shows that the file reaches to the end of the data set.
    EXPECT_EQ(0xFF, back.pCells[255].bValue);
    FreeDataset(&back);
    DeleteFileW(path.c_str());
}

// The editor of a language module: its template names the control's
// class, which the module's instance must find.
TEST_F(DatasetDialogs, EditorOfALanguageModuleHasItsHexEditor)
{
    const std::wstring path = TestLanguageModulePath();
    // Loaded for its resources only: as a data file, the module runs no code.
    HMODULE hModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, hModule) << "the test language module beside the tests";
    {
        const ScopedProgramFields fields;   // the program's own resources back before the module goes
        Program.hResInstance = hModule;
        EditorJob e(64);
        DialogScript script;
        script.Then("the hex editor and its cells exist", [](HWND hDlg) {
            EXPECT_NE(nullptr, HexOf(hDlg));
            EXPECT_NE(nullptr, HexEditDataWindow(HexOf(hDlg)));
            PostCommand(hDlg, IDCANCEL);
        });
        DatasetEditorDialog(script.Owner(), reinterpret_cast<WPARAM>(&e.request));
        script.ExpectFinished();
    }
    // The module may go only here, after the inner block has closed the dialog and restored the
    // resource instance.
    FreeLibrary(hModule);
}

}  // namespace
