// The system's error messages as they stand inside our own texts, and the name of the
// mutex that goes with a lock file on Windows: pure text functions, checked on every
// platform.
#include "platform/file_lock.h"
#include "platform/system_message.h"

#include <gtest/gtest.h>

using namespace vantri::platform;

TEST(SystemMessage, TidiesMarkersBlanksAndStrayMarks) {
    const struct {
        const char* message;
        const char* tidy;
    } cases[] = {
        {"%1 File not found.", "File not found."},
        {"The system cannot find the file specified：。", "The system cannot find the file specified。"},
        {"。。", ""},
        {"  \r\n", ""},
        {"100%% done%n", "100% done"},
        {"50%x off%", "50%x off%"},
        {"Error ( ) in module [] now", "Error in module now"},
        {"：, Access denied ；", "Access denied"},
        {"拒绝访问 （ ） 。", "拒绝访问 。"},  // the pair goes after the spaces beside marks
        {"Line one.\r\n\tLine two", "Line one. Line two"},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_system_message(c.message), c.tidy) << c.message;
}

TEST(LockMutexName, IsTheFnv1aOfTheLexicallyNormalPathInUtf16) {
    EXPECT_EQ(fnv1a_utf16(u""), 14695981039346656037ULL);
    EXPECT_EQ(lock_mutex_name("C:\\data\\app.lock"), "Local\\com.kavel.vantri.instance.5451157605910832360");
    EXPECT_EQ(lock_mutex_name("d/./x//app.lock"), lock_mutex_name("d/x/app.lock"));
    EXPECT_NE(lock_mutex_name("C:\\DATA\\app.lock"), lock_mutex_name("C:\\data\\app.lock"));
    // Non-ASCII text hashes its UTF-16 code units, not its UTF-8 bytes.
    EXPECT_EQ(lock_mutex_name(std::filesystem::path(u8"数据")), "Local\\com.kavel.vantri.instance.16128094012499072393");
}
