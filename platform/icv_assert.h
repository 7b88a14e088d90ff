/*
 * The host's assertion routine and the macros the module uses to stop the
 * process on a broken internal invariant. The routine is given the text of
 * the failed expression, the file, the line and the function, and does not
 * return.
 */
#ifndef ICV_ASSERT_H
#define ICV_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn)) void __assert_c99(const char *expr, const char *file, int line,
                                            const char *func);

#ifdef __cplusplus
}
#endif

/* Stops the process unless expr holds; the report shows expr as written. */
#define ICV_ASSERT(expr) ((expr) ? (void)0 : __assert_c99(#expr, __FILE__, __LINE__, __func__))

/* For conditions whose customary report text is not valid as written here
 * (or would draw a warning): the text is given separately. */
#define ICV_ASSERT_TEXT(cond, text) \
  ((cond) ? (void)0 : __assert_c99(text, __FILE__, __LINE__, __func__))

#endif
