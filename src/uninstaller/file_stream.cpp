// The file stream.
#include "file_stream.h"

namespace Korvix {

namespace {
// Turns the thread's last Win32 error into an HRESULT. The wrappers below call it right after a
// failing Win32 call, before another call can replace that error.
HRESULT LastError() { return HRESULT_FROM_WIN32(::GetLastError()); }
}  // namespace

// A null handle and INVALID_HANDLE_VALUE both mean there is no file, so a stream built with the
// default argument closes nothing. The destructor is protected, so only Release reaches it.
CFileStream::~CFileStream() {
    if (m_hFile != INVALID_HANDLE_VALUE && m_hFile) ::CloseHandle(m_hFile);
}

// IUnknown, ISequentialStream and IStream all get the same IStream pointer, because IStream is the
// only base. A granted interface comes with a new reference that the caller must release.
HRESULT CFileStream::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_INVALIDARG;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISequentialStream) ||
        IsEqualGUID(riid, IID_IStream)) {
        *ppvObject = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// The count is changed with interlocked calls so that threads may share the stream. It starts at 1
// from the constructor.
ULONG CFileStream::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }

ULONG CFileStream::Release() {
    const LONG left = ::InterlockedDecrement(&m_refs);
    // The count is taken from the local, because m_refs may not be read once this is deleted.
    // Example: a new stream (1) handed out once through QueryInterface (2) needs two Release
    // calls, and the second returns 0 and closes the handle.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Makes one synchronous ReadFile call at the handle's current position. A short read at the end of
// the file still gives S_OK, so callers must check *pcbRead. The count is stored even when the
// call fails.
HRESULT CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    DWORD read = 0;
    const BOOL ok = ::ReadFile(m_hFile, pv, cb, &read, nullptr);
    if (pcbRead) *pcbRead = read;
    return ok ? S_OK : LastError();
}

HRESULT CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    DWORD written = 0;
    const BOOL ok = ::WriteFile(m_hFile, pv, cb, &written, nullptr);
    if (pcbWritten) *pcbWritten = written;
    return ok ? S_OK : LastError();
}

// Maps the stream origins onto the SetFilePointerEx methods, and reports the new position as
// unsigned.
HRESULT CFileStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    DWORD method;
    switch (dwOrigin) {
        case STREAM_SEEK_SET:
            method = FILE_BEGIN;
            break;
        case STREAM_SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case STREAM_SEEK_END:
            method = FILE_END;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(m_hFile, dlibMove, &position, method)) return LastError();
    if (plibNewPosition) plibNewPosition->QuadPart = static_cast<ULONGLONG>(position.QuadPart);
    return S_OK;
}

HRESULT CFileStream::SetSize(ULARGE_INTEGER libNewSize) {
    LARGE_INTEGER move{};
    move.QuadPart = static_cast<LONGLONG>(libNewSize.QuadPart);
    if (!::SetFilePointerEx(m_hFile, move, nullptr, FILE_BEGIN)) return S_FALSE;
    // SetEndOfFile cuts the file at the position just set. The handle's position is left at the
    // new size, so the next read or write starts there.
    return ::SetEndOfFile(m_hFile) ? S_OK : LastError();
}

HRESULT CFileStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
    return E_NOTIMPL;
}

HRESULT CFileStream::Commit(DWORD) { return ::FlushFileBuffers(m_hFile) ? S_OK : LastError(); }

HRESULT CFileStream::Revert() { return E_NOTIMPL; }

HRESULT CFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT CFileStream::Stat(STATSTG* pstatstg, DWORD) {
    if (!pstatstg) return E_INVALIDARG;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_hFile, &size)) return LastError();
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
}

HRESULT CFileStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT CFileStream::SetFileSize(ULONGLONG size) {
    ULARGE_INTEGER newSize{};
    newSize.QuadPart = size;
    return SetSize(newSize);
}

HRESULT CFileStream::SeekTo(LONGLONG offset, DWORD origin) {
    LARGE_INTEGER move{};
    move.QuadPart = offset;
    // Passes nullptr, so the new position is not reported.
    return Seek(move, origin, nullptr);
}

HRESULT CFileStream::ReadAt(ULONGLONG offset, void* buffer, ULONG size, ULONG* read) {
    // This moves the handle's position, so after a read the position is offset plus the bytes
    // read.
    if (FAILED(SeekTo(static_cast<LONGLONG>(offset), STREAM_SEEK_SET))) return S_FALSE;
    return Read(buffer, size, read);
}

HRESULT CFileStream::Tell(ULONGLONG* position) {
    ULARGE_INTEGER current{};
    // A move of zero from the current position leaves the position where it is and only reports
    // it.
    const HRESULT result = Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &current);
    if (SUCCEEDED(result) && position) *position = current.QuadPart;
    return result;
}

}  // namespace Korvix
