// OS file layer: the table of open host files, their records and
// descriptors, the free-index stack, open with its create modes and share
// emulation, unbuffered positioned reads and writes, and the close at an exit
// that cannot wait for the program thread.
#include "files/os_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "files/os_name.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/host_name.h"
#include "platform/system.h"

namespace {

// The host side of a record: its descriptor, what the host says of the file
// (which file it is, for the share check and the opens that want a file
// alone), and what the opener lets other openers do.
struct HostHandle {
    int descriptor;
    HostFileInfo file;
    uint8_t others_may_read;
    uint8_t others_may_write;
};

struct OsFileState {
    std::vector<OsFile> records;
    std::vector<HostHandle> handles;   // parallel to records
    std::vector<int32_t> free_index_stack;
    std::string scratch;   // the terminated copy of the name being opened
};

OsFileState os_files;

// Called at the start of every open; the process entry sets it once (only the
// program in its build folder has one), and a reset leaves it.
std::atomic<OsFileOpenHook> open_hook{nullptr};

// Who is inside the layer, as one word: nobody, the program thread changing
// the shape of the table (allocating a record), or the program thread in a
// call on one record (its index + 2). The exit of a process whose program
// thread is held in a call or-s layer_taken in; from then on every call is
// refused at once.
constexpr int64_t layer_idle = 0;
constexpr int64_t layer_changing = 1;
constexpr int64_t layer_taken = int64_t{1} << 40;
std::atomic<int64_t> layer_state{layer_idle};

constexpr int64_t layer_on_record(int32_t index)
{
    return index < 0 ? layer_changing : int64_t{index} + 2;   // a bad index only for a moment
}

// One call into the layer, from entry to return. Entering fails only once
// the exit has taken the layer.
class LayerCall {
public:
    explicit LayerCall(int64_t what) : current_(what)
    {
        int64_t expected = layer_idle;
        entered_ = layer_state.compare_exchange_strong(expected, what);
    }
    ~LayerCall()
    {
        int64_t expected = current_;   // fails when the exit took the layer meanwhile
        if (entered_)
            layer_state.compare_exchange_strong(expected, layer_idle);
    }
    LayerCall(const LayerCall&) = delete;
    LayerCall& operator=(const LayerCall&) = delete;

    bool entered() const { return entered_; }

    // The table has its new record: the call goes on on that record alone.
    // The exit never takes the layer while it is changing, so no compare is needed.
    void on_record(int32_t index)
    {
        current_ = layer_on_record(index);
        layer_state.store(current_);
    }

private:
    int64_t current_;
    bool entered_;
};

// Linux moves at most this many bytes in one read or write call.
constexpr int64_t largest_transfer = 0x7ffff000;

}   // namespace

OsFileStatus os_status_of(HostFileFailure kind)
{
    switch (kind) {
    case HostFileFailure::path_not_found:
        return OsFileStatus::path_not_found;
    case HostFileFailure::access_denied:
        return OsFileStatus::access_denied;
    case HostFileFailure::device_unavailable:
        return OsFileStatus::device_unavailable;
    case HostFileFailure::io_failure:
        return OsFileStatus::io_failure;
    default:
        return OsFileStatus::not_found;
    }
}

namespace {

int32_t record_allocate()
{
    int32_t index;
    if (!os_files.free_index_stack.empty()) {
        index = os_files.free_index_stack.back();   // the most recently released
        os_files.free_index_stack.pop_back();
    } else {
        index = static_cast<int32_t>(os_files.records.size());
        os_files.records.emplace_back();
        os_files.handles.emplace_back();
    }
    os_files.records[index] = OsFile{};
    os_files.handles[index] = HostHandle{-1, {}, 0, 0};
    return index;
}

void record_release(int32_t index)
{
    OsFile& record = os_files.records[index];
    record.in_use = 0;
    record.file_number = 0;
    os_files.free_index_stack.push_back(index);
}

// An open record on the same file refuses the access asked for, or has an
// access the new opener's share bits refuse.
bool share_conflict(const HostHandle& wanted, bool read, bool write)
{
    for (size_t i = 0; i < os_files.records.size(); ++i) {
        const OsFile& other = os_files.records[i];
        const HostHandle& held = os_files.handles[i];
        if (!other.in_use || !host_same_file(held.file, wanted.file))
            continue;
        if ((read && !held.others_may_read) || (write && !held.others_may_write))
            return true;
        if ((other.can_read && !wanted.others_may_read) || (other.can_write && !wanted.others_may_write))
            return true;
    }
    return false;
}

// A folder, a FIFO or a socket is refused at open: a folder holds no bytes,
// and a FIFO or socket may never answer, which would hold the program.
bool refused_kind(HostFileKind kind)
{
    return kind == HostFileKind::directory || kind == HostFileKind::fifo || kind == HostFileKind::socket;
}

// The refusal of a file that is open here already, to an opener that wants
// it alone: beyond every host failure, so that none is taken for it.
constexpr int error_open_here = 1 << 30;

// One open of path with the given access: the descriptor, or a host failure. Fills
// the handle's identity and info. The open never waits; the type of what it
// opened is checked before use. A refused kind, or a share conflict with a
// file already open here, is refused like the host refuses a denied access;
// with not_open_here, any file already open here is refused (-error_open_here)
// before it is changed.
// A regular file then waits in its reads and writes as usual; a device keeps
// O_NONBLOCK, so that a terminal or the like cannot hold a read.
int open_attempt(const std::string& path, bool read, bool write, bool create, bool truncate, bool not_open_here,
                 HostHandle* handle, HostFileInfo* info)
{
    int descriptor = host_file_open(path.c_str(), read, write, create, truncate);
    if (descriptor < 0) {
        HostFileInfo named{};   // a FIFO without a reader, or a socket, fails with ENXIO
        if (host_error_number(descriptor) == ENXIO && host_path_info(path.c_str(), true, &named) == 0 &&
            refused_kind(named.kind))
            return host_failure(EISDIR);
        return descriptor;
    }
    int refusal = host_file_info(descriptor, info);
    if (refusal == 0 && refused_kind(info->kind))
        refusal = host_failure(EISDIR);
    if (refusal == 0 && not_open_here && os_file_id_open(*info))
        refusal = -error_open_here;
    if (refusal == 0 && info->kind == HostFileKind::regular)
        refusal = host_file_set_blocking(descriptor);
    handle->file = *info;
    if (refusal == 0 && share_conflict(*handle, read, write))
        refusal = host_failure(EACCES);
    if (refusal != 0) {
        host_file_close(descriptor);
        return refusal;
    }
    return descriptor;
}

OsFileStatus open_failure_status(int failure, const std::string& path)
{
    if (failure == -error_open_here)
        return OsFileStatus::already_open;
    HostFileFailure kind = host_open_failure(failure);
    if (kind == HostFileFailure::missing)   // a missing name, or a missing folder on the way
        return os_name_folder_exists(path) ? OsFileStatus::not_found : OsFileStatus::path_not_found;
    return os_status_of(kind);
}

int32_t status_value(OsFileStatus status)
{
    return static_cast<int32_t>(status);
}

}   // namespace

int32_t os_file_open(const StringDesc* name, uint32_t access, uint32_t lock, CreateMode create, OpenOptions options)
{
    LayerCall call(layer_changing);
    if (!call.entered())
        return status_value(OsFileStatus::io_failure);
    // A terminated copy of the name; a zero byte inside it ends it.
    std::string& scratch = os_files.scratch;
    scratch.clear();
    if (name != nullptr && name->chars != nullptr && name->len > 0)
        scratch.assign(reinterpret_cast<const char*>(name->chars), static_cast<size_t>(name->len));
    scratch.resize(std::strlen(scratch.c_str()));

    int32_t index = record_allocate();
    call.on_record(index);
    if (OsFileOpenHook hook = open_hook.load(); hook != nullptr)
        hook();
    OsFile& record = os_files.records[index];
    record.can_read = (access & os_access_read) ? 1 : 0;
    record.can_write = (access & os_access_write) ? 1 : 0;
    record.position = 0;

    SerialName serial = os_name_serial_kind(scratch.c_str());
    if (serial != SerialName::ordinary) {   // no serial facility on this system
        record_release(index);
        return status_value(serial == SerialName::malformed ? OsFileStatus::bad_name
                                                            : OsFileStatus::device_unavailable);
    }

    scratch = host_name_from_program(scratch);
    os_name_convert(scratch);
    os_name_trim_components(scratch);
    std::string path = os_name_resolve(scratch);
    HostHandle handle{
        -1, {}, (lock & os_lock_read) ? uint8_t{0} : uint8_t{1}, (lock & os_lock_write) ? uint8_t{0} : uint8_t{1}};
    bool creates = create != CreateMode::existing_only && !options.existing_only;
    bool alone = options.not_open_here;
    HostFileInfo info{};

    int result = open_attempt(path, record.can_read, record.can_write, creates, false, alone, &handle, &info);
    if (result >= 0 && create == CreateMode::create_and_empty && info.size != 0) {
        host_file_close(result);   // open again, emptying it; only a writer may empty a file
        result = record.can_write ? open_attempt(path, record.can_read, true, false, true, alone, &handle, &info)
                                  : host_failure(EINVAL);
    }
    if (result < 0 && result != -error_open_here && create == CreateMode::open_or_create_fallback) {
        record.can_read = 1;
        record.can_write = 0;
        result = open_attempt(path, true, false, creates, false, alone, &handle, &info);
        if (result < 0) {
            record.can_read = 0;
            record.can_write = 1;
            result = open_attempt(path, false, true, creates, false, alone, &handle, &info);
        }
    }
    if (result < 0) {
        record_release(index);
        return status_value(open_failure_status(result, path));
    }
    handle.descriptor = result;
    os_files.handles[index] = handle;
    record.in_use = 1;
    return index;
}

namespace {

OsFileStatus close_record(int32_t index)
{
    if (!os_file_valid(index))
        return OsFileStatus::bad_index;
    record_release(index);
    host_file_close(os_files.handles[index].descriptor);
    os_files.handles[index].descriptor = -1;
    return OsFileStatus::ok;
}

}   // namespace

OsFileStatus os_file_close(int32_t index)
{
    LayerCall call(layer_on_record(index));
    if (!call.entered())
        return OsFileStatus::ok;   // the exit closes the files
    return close_record(index);
}

OsFileStatus os_file_seek(int32_t index, int64_t offset)
{
    if (!os_file_valid(index))
        return OsFileStatus::bad_index;
    if (offset < 0)
        return OsFileStatus::negative_argument;
    // Every transfer names its offset, so a seek only moves the layer's count.
    os_files.records[index].position = offset;
    return OsFileStatus::ok;
}

namespace {

// The checks and the optional seek that start a read or a write.
OsFileStatus transfer_start(int32_t index, int64_t offset, int64_t count, bool writing)
{
    if (!os_file_valid(index))
        return OsFileStatus::bad_index;
    const OsFile& record = os_files.records[index];
    if (!(writing ? record.can_write : record.can_read))
        return OsFileStatus::refused;
    if (count < 0)
        return OsFileStatus::negative_argument;
    return offset == -1 ? OsFileStatus::ok : os_file_seek(index, offset);
}

}   // namespace

OsFileStatus os_file_read(int32_t index, int64_t offset, void* destination, int64_t count)
{
    LayerCall call(layer_on_record(index));
    if (!call.entered())
        return OsFileStatus::io_failure;
    OsFileStatus started = transfer_start(index, offset, count, false);
    if (started != OsFileStatus::ok)
        return started;
    OsFile& record = os_files.records[index];
    int descriptor = os_files.handles[index].descriptor;
    auto* bytes = static_cast<uint8_t*>(destination);
    while (count != 0) {
        int64_t chunk = count > largest_transfer ? largest_transfer : count;
        int64_t done = host_file_pread(descriptor, bytes, chunk, record.position);
        if (done < 0)
            return os_status_of(host_transfer_failure(done));
        bytes += done;
        record.position += done;
        count -= done;
        if (done < chunk) {   // the end of the file: zeros for the rest
            std::memset(bytes, 0, static_cast<size_t>(count));
            record.at_eof = 1;
            return OsFileStatus::end_of_file;
        }
    }
    record.at_eof = 0;
    return OsFileStatus::ok;
}

OsFileStatus os_file_write(int32_t index, int64_t offset, const void* source, int64_t count)
{
    LayerCall call(layer_on_record(index));
    if (!call.entered())
        return OsFileStatus::io_failure;
    OsFileStatus started = transfer_start(index, offset, count, true);
    if (started != OsFileStatus::ok)
        return started;
    OsFile& record = os_files.records[index];
    int descriptor = os_files.handles[index].descriptor;
    const auto* bytes = static_cast<const uint8_t*>(source);
    while (count != 0) {
        int64_t chunk = count > largest_transfer ? largest_transfer : count;
        int64_t done = host_file_pwrite(descriptor, bytes, chunk, record.position);
        if (done < 0)
            return os_status_of(host_transfer_failure(done));
        bytes += done;
        record.position += done;
        count -= done;
        if (done < chunk)
            return OsFileStatus::short_write;
    }
    return OsFileStatus::ok;
}

int64_t os_file_position(int32_t index)
{
    if (!os_file_valid(index))
        return status_value(OsFileStatus::bad_index);
    return os_files.records[index].position;
}

int64_t os_file_size(int32_t index)
{
    if (!os_file_valid(index))
        return status_value(OsFileStatus::bad_index);
    LayerCall call(layer_on_record(index));
    if (!call.entered())
        return status_value(OsFileStatus::refused);
    HostFileInfo info;
    if (host_file_info(os_files.handles[index].descriptor, &info) != 0)
        return status_value(OsFileStatus::refused);
    return info.size;
}

bool os_file_valid(int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < os_files.records.size() && os_files.records[index].in_use != 0;
}

OsFile* os_file_record(int32_t index)
{
    return os_file_valid(index) ? &os_files.records[index] : nullptr;
}

bool os_file_id_open(const HostFileInfo& file)
{
    for (size_t i = 0; i < os_files.records.size(); ++i) {
        if (os_files.records[i].in_use && host_same_file(os_files.handles[i].file, file))
            return true;
    }
    return false;
}

void os_file_close_for_exit()
{
    int64_t state = layer_state.load();
    for (int looks = 0;; ++looks) {
        if ((state & layer_taken) != 0)
            return;
        if (state == layer_changing) {   // a record is being added: only a moment
            if (looks == 100)
                return;   // not safe to walk the table; the host closes the files at exit
            sleep_ms(1);
            state = layer_state.load();
            continue;
        }
        if (layer_state.compare_exchange_strong(state, state | layer_taken))
            break;
    }
    // Only descriptors are closed; the records stay as they are, so the
    // program thread, still inside its call, reads nothing that changes.
    int64_t busy = state - 2;   // -2 when the layer was idle
    for (size_t i = 0; i < os_files.records.size(); ++i) {
        if (static_cast<int64_t>(i) != busy && os_files.records[i].in_use != 0)
            host_file_close(os_files.handles[i].descriptor);
    }
}

void os_file_set_open_hook(OsFileOpenHook hook)
{
    open_hook.store(hook);
}

void os_file_reset()
{
    for (size_t i = 0; i < os_files.records.size(); ++i)
        close_record(static_cast<int32_t>(i));
    os_files = OsFileState{};
    layer_state.store(layer_idle);   // a layer taken by the exit is given back
}
