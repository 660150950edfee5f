/* badlink: needs a function nothing defines, so its executable cannot load. The name is long, so
 * that the loader's reason takes more than one console line. */
#include <qib/qib.h>

#define BADLINK_MISSING                                                                                      \
    qib_test_missing_function_with_a_very_long_name_that_no_library_defines_so_the_dynamic_loader_says_why_in_more_than_two_hundred_and_fifty_five_characters_of_text_and_the_program_must_cut_it_into_console_lines_each_beginning_with_a_blank_xxxxxxxxxx

void BADLINK_MISSING(void);

QIB_EXT_MAIN() { BADLINK_MISSING(); }
