#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cerrno>

namespace blumo::test {

// A shim under every SQLite connection of the test process: it passes each call to the real
// file system until told to fail, so the store meets faults through SQLite's own paths. Writes
// fail as a full disk (ENOSPC) or a file system turned read-only (EROFS) fails them.
class FaultyVfs {
public:
    static std::atomic<int> writeError; // SQLITE_OK: writes go through
    static std::atomic<int> writeErrno;

    static void diskFull()
    {
        writeErrno = ENOSPC;
        writeError = SQLITE_FULL;
    }
    static void readOnlyDisk()
    {
        writeErrno = EROFS;
        writeError = SQLITE_READONLY;
    }

    // Makes the shim SQLite's default for connections opened from now on. Idempotent.
    static void install()
    {
        static const bool installed = [] {
            real_ = sqlite3_vfs_find(nullptr);
            shim_ = *real_;
            shim_.zName = "blumo-faulty";
            shim_.szOsFile = int(sizeof(File)) + real_->szOsFile;
            shim_.xOpen = &open;
            // The reason the kernel gave for the failed write, as the real file system keeps it.
            shim_.xGetLastError = [](sqlite3_vfs* vfs, int n, char* text) {
                return writeError.load() != SQLITE_OK ? writeErrno.load() : real_->xGetLastError(vfs, n, text);
            };
            shim_.pAppData = nullptr;
            return sqlite3_vfs_register(&shim_, 1) == SQLITE_OK;
        }();
        (void)installed;
    }

    // Every fault off.
    static void reset()
    {
        writeError = SQLITE_OK;
        writeErrno = 0;
    }

private:
    struct File {
        sqlite3_file base;
    };
    static sqlite3_file* real(sqlite3_file* f)
    {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1);
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        sqlite3_file* inner = real(file);
        const int rc = real_->xOpen(real_, name, inner, flags, outFlags);
        file->pMethods = rc == SQLITE_OK && inner->pMethods ? methods(inner->pMethods->iVersion) : nullptr;
        return rc;
    }

    static const sqlite3_io_methods* methods(int version)
    {
        static sqlite3_io_methods m = [] {
            sqlite3_io_methods io{};
            io.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            io.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
                return real(f)->pMethods->xRead(real(f), p, n, at);
            };
            io.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
                if (const int error = writeError.load(); error != SQLITE_OK) {
                    errno = writeErrno.load(); // what SQLite reads back as the system's reason
                    return error;
                }
                return real(f)->pMethods->xWrite(real(f), p, n, at);
            };
            io.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
                return real(f)->pMethods->xTruncate(real(f), size);
            };
            io.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
            io.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
                return real(f)->pMethods->xFileSize(real(f), size);
            };
            io.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
            io.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
            io.xCheckReservedLock = [](sqlite3_file* f, int* out) {
                return real(f)->pMethods->xCheckReservedLock(real(f), out);
            };
            io.xFileControl = [](sqlite3_file* f, int op, void* arg) {
                return real(f)->pMethods->xFileControl(real(f), op, arg);
            };
            io.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            io.xDeviceCharacteristics = [](sqlite3_file* f) {
                return real(f)->pMethods->xDeviceCharacteristics(real(f));
            };
            io.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** p) {
                return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
            };
            io.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            io.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            io.xShmUnmap = [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); };
            io.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
                return real(f)->pMethods->xFetch(real(f), at, n, p);
            };
            io.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
                return real(f)->pMethods->xUnfetch(real(f), at, p);
            };
            return io;
        }();
        // Calls the real file does not offer are not offered either.
        static sqlite3_io_methods v1 = [] {
            sqlite3_io_methods io = m;
            io.iVersion = 1;
            return io;
        }();
        static sqlite3_io_methods v2 = [] {
            sqlite3_io_methods io = m;
            io.iVersion = 2;
            return io;
        }();
        m.iVersion = 3;
        return version >= 3 ? &m : version == 2 ? &v2 : &v1;
    }

    static inline sqlite3_vfs* real_ = nullptr;
    static inline sqlite3_vfs shim_{};
};

inline std::atomic<int> FaultyVfs::writeError{SQLITE_OK};
inline std::atomic<int> FaultyVfs::writeErrno{0};

} // namespace blumo::test
