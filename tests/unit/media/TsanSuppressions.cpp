// ThreadSanitizer suppressions of this test program, built in so that ctest needs no
// environment. Qt is not built with ThreadSanitizer:
//  - a queued call hands its functor from the posting thread to the UI thread under
//    Qt's futex-based mutex, which the sanitizer cannot see;
//  - Qt's own thread pool behind QPainter/QImage (big scaled or converted pictures) hands
//    work over the same way; those accesses are Qt's allocations and copies, from Qt's code.
// Our own data shared between threads is guarded by std::mutex and atomics, which it sees.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QMetaObject::invokeMethodImpl\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           "race:QtPrivate::QFunctorSlotObject\n"
           "race:QtPrivate::FunctorCall\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n";
}
#endif
