/*
 * Throws errors with a code and a message, and checks that both survive an exception pointer, a
 * rethrow and a copy, and that a handler for std::exception reads the message without its code.
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

#include <exception>

using vantri::AppError;

TEST(AppError, KeepsCodeAndMessageThroughCopyAndExceptionPointer) {
    std::exception_ptr held;
    try {
        throw AppError("NOT_FOUND", "指定的配置文件不存在：/tmp/x.toml");
    } catch (...) {
        held = std::current_exception();
    }
    try {
        std::rethrow_exception(held);
    } catch (const AppError& e) {
        AppError copy = e;
        EXPECT_EQ(copy.code, "NOT_FOUND");
        EXPECT_STREQ(copy.what(), "指定的配置文件不存在：/tmp/x.toml");
    }
}

TEST(AppError, CaughtAsStandardExceptionYieldsTheBareMessage) {
    try {
        throw AppError("BAD_ARGUMENT", "无法识别的参数: --bogus");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "无法识别的参数: --bogus");
    }
}
