// A COM stream over a Win32 file handle, which it owns: the last Release
// closes the handle and deletes the stream. Besides IStream it has its own
// set-size, seek, read-at and tell.
#pragma once

#include <windows.h>

#include "win32/com_stream.h"

namespace Korvix {

class CFileStream : public IStream {
public:
    // Takes the handle (INVALID_HANDLE_VALUE for none); one reference.
    explicit CFileStream(HANDLE file = INVALID_HANDLE_VALUE) : m_hFile(file) {}
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

    // Origins 0, 1, 2: from the beginning, the current position, the end.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                   ULARGE_INTEGER* plibNewPosition) override;
    // Moves to the size and ends the file there; S_FALSE when the move fails.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                     ULARGE_INTEGER* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                         DWORD dwLockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                           DWORD dwLockType) override;
    // Fills only the size.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

    virtual HRESULT SetFileSize(ULONGLONG size);
    virtual HRESULT SeekTo(LONGLONG offset, DWORD origin);
    // Seeks from the beginning, then reads; S_FALSE when the seek fails.
    virtual HRESULT ReadAt(ULONGLONG offset, void* buffer, ULONG size, ULONG* read);
    virtual HRESULT Tell(ULONGLONG* position);

protected:
    virtual ~CFileStream();

private:
    HANDLE m_hFile;
    volatile LONG m_refs = 1;
};

}  // namespace Korvix
