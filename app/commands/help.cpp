// The help screens: six fixed pages in one large window, reachable from the
// Help item of the bar and, through F1, from any wait for a key.  F1 inside
// the help opens a second help over the first.
#include <cstddef>

#include "app/commands/commands.h"

namespace {

// One piece of a page: a text in an attribute; a piece with a value is a
// format with one %d.
struct HelpPiece {
  // draw_page sets this before it writes the piece, so no piece inherits the colour of the one
  // before it; text that needs two attributes has to be split into two pieces.
  int attr;
  // Holds its own line breaks. A piece without a final newline lets the next one carry on in the
  // same row, which is how page 1 joins "upper limit of", the number and "address records per"
  // into one line.
  const char* text;
  // Negative means no number, and the text is then written as it stands. The test in draw_page is
  // for 0 or more, so a value of 0 would still be formatted.
  int value = -1;
};

// Purpose and limits.
constexpr HelpPiece PAGE_1[] = {
    {PROMPT,
     "                           KOLVEN \n"
     "                Lintrel and Label Program\n"},
    {DIALOG_INSIDE,
     "\n"
     "  This program enables you to enter and store names and addresses\n"
     "  in a file.  Addresses can subsequently be retrieved, edited or \n"
     "  printed.  Printing of lists, labels, index cards etc are\n"
     "  possible.  Sorting is available on either the Last Name, or\n"
     "  Company Name field.\n"
     "\n"},
    {DIALOG_INSIDE, "  The program has an upper limit of"},
    {DIALOG_INSIDE, " %d", MAX_RECORDS},
    {DIALOG_INSIDE,
     " address records per \n"
     "  file.  The number of files is limited only by your disk      \n"
     "  capacity. Address records are held as fixed length records of\n"},
    {DIALOG_INSIDE,
     "  %d bytes.\n"
     "\n", RECORD_SIZE},
    {DIALOG_INSIDE,
     "  The program is ideal for home or small business use.  One     \n"
     "  unique feature is the ability to store a number with each     \n"
     "  record indicating how many labels to print during a regular   \n"
     "  run. This enables a small business to pre-print a stock of \n"
     "  labels producing the right number of weekly/monthly labels.\n"
     "  This saves the chore of continually changing stationary. \n"},
};
// The address record.
constexpr HelpPiece PAGE_2[] = {
    {PROMPT,
     "\n"
     "   The address record consists of the following fields:-\n"
     "\n"},
    {PROMPT, "   Field              Type                 Example\n"},
    {DIALOG_INSIDE,
     "   Title        -  Max 4  characters        Mr\n"
     "   First Name   -  Max 20 characters        John\n"},
    {DIALOG_INSIDE,
     "   Last Name    -  Max 20 characters        Doe\n"
     "   Job Title    -  Max 30 characters        Manager\n"
     "   Company      -  Max 30 characters        ABC Inc\n"
     "   Street       -  Max 30 characters        1 Main Street\n"
     "   City         -  Max 20 characters        Middletown\n"},
    {DIALOG_INSIDE,
     "   State        -  2 character code         AB\n"
     "   Zip Code     -  5 digits                 01234\n"
     "   Print Number -  number of labels to be   5\n"
     "                   printed in a regular \n"
     "                   print run.\n"},
    {DIALOG_INSIDE,
     "   Notes        -  Max 30 characters\n"
     "\n"},
    {PROMPT, "   All fields are optional."},
};
// File and sort commands.
constexpr HelpPiece PAGE_3[] = {
    {PROMPT,
     "\n"
     "                  MAIN MENU COMMANDS:-\n"
     "\n"},
    {DIALOG_INSIDE,
     "  FILE   Open     Open an existing address file.\n"
     "                  Address files have the extension .KLV\n"
     "\n"},
    {DIALOG_INSIDE,
     "         Create   Create a new address file.\n"
     "\n"
     "         Purge    Erase any inactive records from the file.\n"
     "                  The file is written out in the curent sort\n"
     "                  order.\n"
     "\n"},
    {DIALOG_INSIDE,
     "  SORT   Name     Display the records in order of Last/First Name.\n"
     "                  This does not change the record order on the file\n"
     "\n"
     "         Company  Display the records in order of Company name then\n"
     "                  Last/First Name\n"
     "\n"},
};
// Record commands and movement keys.
constexpr HelpPiece PAGE_4[] = {
    {PROMPT,
     "\n"
     "                  MAIN MENU COMMANDS (continued):-\n"
     "\n"},
    {DIALOG_INSIDE,
     "  RECORD Search   Search for a record\n"
     "         Edit     Edit current address record\n"
     "         Add      Create a new address record\n"
     "         Delete   Toggle the Inactive flag. All inactive records\n"
     "                  are erased when the file is purged.\n"},
    {DIALOG_INSIDE,
     "         Next     Move to the next record\n"
     "         Prev     Move to previous record\n"
     "         First    Move to First record\n"
     "         Last     Move to Last record\n"
     "\n"
     "  The following keys can also be used from the main menu:\n"
     "\n"},
    {DIALOG_INSIDE,
     "         <Page Down>        Move to next record\n"
     "         <Page Up>          Move to previous record\n"
     "         <Ctrl><Page Down>  Move down 10 records\n"
     "         <Ctrl><Page Up>    Move up 10 records\n"
     "\n"},
};
// Print commands.
constexpr HelpPiece PAGE_5[] = {
    {PROMPT,
     "\n"
     "                  MAIN MENU COMMANDS (continued):-\n"},
    {DIALOG_INSIDE,
     "  PRINT\n"
     "\n"
     "  Current record  Prints label(s) of the current record.\n"
     "\n"},
    {DIALOG_INSIDE,
     "  All records     Prints labels of all active records on file.\n"
     "                  You can specify the number of each record to be\n"
     "                  printed, or have the 'print number' field on each\n"
     "                  record determine this.\n"
     "\n"},
    {DIALOG_INSIDE,
     " Phone            Prints a telephone listing of all records on file.\n"
     "\n"},
    {DIALOG_INSIDE,
     " Report           Prints a report of all records on file.\n"
     "\n"},
    {DIALOG_INSIDE,
     " NOTES:   You specify the label length and the left margin position.\n"
     "          You also select to have the phone number included or \n"
     "          excluded. Finally, you determine if the label is formal\n"
     "          eg Mr Doe, or informal eg John Doe."},
};
// Help and quit, end.
constexpr HelpPiece PAGE_6[] = {
    {PROMPT,
     "\n"
     "                  MAIN MENU COMMANDS (continued):-\n"
     "\n"},
    {DIALOG_INSIDE,
     "\n"
     "\n"
     "\n"
     "  HELP   Displays these help screens. F1 is also set for Help.\n"
     "\n"
     "  QUIT   Exits from the program. Asks for confirmation before\n"
     "         closing files and ending program execution.\n"
     "\n"
     "\n"
     "\n"
     "               *** END OF ONLINE HELP ***"},
};

// For the pages that have another after them, where Esc and the other keys do different things.
constexpr char PROMPT_MORE[] = "Hit any key to continue, Escape to quit.....";
constexpr char PROMPT_LAST[] = "Hit any key to continue.....";

// Points at one of the constant arrays above and owns nothing; the count travels along because a
// bare pointer has lost the array's length.
struct HelpPage {
  const HelpPiece* pieces;
  size_t count;
  // Set for each page because the prompts differ in length: the 28 characters of PROMPT_LAST start
  // at column 20, the 44 of PROMPT_MORE at column 10.
  int prompt_col;
  const char* prompt;
};

// Taking the array by reference lets the compiler deduce N, so a piece added to a page is counted
// without any number to keep in step.
template <size_t N>
constexpr HelpPage page(const HelpPiece (&pieces)[N], int prompt_col, const char* prompt) {
  return {pieces, N, prompt_col, prompt};
}

// The order here is the reading order. PROMPT_LAST belongs to the final entry, so a page added
// after it has to take that prompt over.
constexpr HelpPage PAGES[] = {
    page(PAGE_1, 10, PROMPT_MORE), page(PAGE_2, 10, PROMPT_MORE), page(PAGE_3, 10, PROMPT_MORE),
    page(PAGE_4, 10, PROMPT_MORE), page(PAGE_5, 10, PROMPT_MORE), page(PAGE_6, 20, PROMPT_LAST),
};
constexpr size_t PAGE_COUNT = sizeof PAGES / sizeof PAGES[0];

// Counted from 0 inside the border, this is the last of the window's 22 rows. The fullest page,
// PAGE_1, writes rows 0 to 19, so a page can grow by one row at most before it meets the prompt.
constexpr int PROMPT_ROW = 21;
// The ASCII code of Esc, compared with the whole value kbd_wait returns, not with a scan code as
// the file picker does.
constexpr int ESCAPE_CHAR = 27;

// Draws a page from its first piece to its last and then the prompt. The pieces are written one
// after another with no positioning between them, so their order and line breaks alone make the
// layout.
void draw_page(const HelpPage& p) {
  // Pages differ in length, so without this the end of a longer page would stay visible under a
  // shorter one. The first piece also counts on starting at the top left corner.
  win_clear(DIALOG_INSIDE);
  for (size_t i = 0; i < p.count; ++i) {
    const HelpPiece& piece = p.pieces[i];
    win_text_attr(piece.attr);
    if (piece.value >= 0) win_printf(piece.text, piece.value);
    else win_puts(piece.text);
  }
  // The attribute still in force is that of the page's last piece, often DIALOG_INSIDE.
  win_text_attr(PROMPT);
  // Page texts end on different rows, so the prompt is placed by position instead of following the
  // text.
  win_goto(PROMPT_ROW, p.prompt_col);
  win_puts(p.prompt);
}

}  // namespace

// Runs the whole help and returns once its window is closed. The page index and the saved cursor
// are locals and the pages are constant, so a second help opened from the key wait keeps its own
// place and leaves this one's alone.
void help_show() {
  // The help may open over a form; its cursor goes back where it was.
  int row = 0, col = 0;
  // Has to come before win_open, after which the position would be that of the help window.
  win_where(&row, &col);
  // Rows 0 to 23 and columns 5 to 75 leave 22 rows of 69 columns inside the border, the space the
  // page texts and PROMPT_ROW are laid out for.
  if (!win_open(0, 5, 23, 75, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE)) app_fatal();
  win_title("[ Lintrel Help Screen ]", TITLE_CENTRE, DIALOG_INSIDE);
  win_text_attr(PROMPT);
  for (size_t i = 0; i < PAGE_COUNT; ++i) {
    draw_page(PAGES[i]);
    // Any key turns the page; Esc leaves early, and on the last page every
    // key leaves.
    if (kbd_wait() == ESCAPE_CHAR) break;
  }
  // Reached both by Esc and after the last page, so the window opened above is closed exactly
  // once.
  win_close();
  // Comes after the close, because the saved position belongs to the window underneath.
  win_goto_wrap(row, col);
}
