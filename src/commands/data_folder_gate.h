// The one moment when no command may be at work in the data folder: a backup
// import moving its staged files in place of config.yaml, Plugins and
// Statements. A database connection open across the move would write its
// journal beside the imported database, and a file named before the move
// would be removed or written after it, in the folder that came in. So every
// other command passes this gate while it runs, and the import closes it for
// the move alone: reading and unpacking the backup, the long part, keeps no
// command waiting.
//
// A closing import first waits for the jobs of the long-running commands to
// end, keeping new ones out meanwhile; the window's commands go on until the
// last job has left, and only then wait for the few in progress to end and
// for the move. So the window is held for a move of a few folders at most,
// never for a fetch that an import waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace kz {

class DataFolderGate {
public:
    // Inside the gate for as long as it lives.
    class Pass {
    public:
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&&) = delete;
        ~Pass();

    private:
        friend class DataFolderGate;
        Pass(DataFolderGate& gate, bool job) : gate_(&gate), job_(job) {}
        DataFolderGate* gate_;
        bool job_;
    };

    // The gate held closed for as long as it lives.
    class Closed {
    public:
        Closed(Closed&& other) noexcept;
        Closed& operator=(Closed&&) = delete;
        ~Closed();

    private:
        friend class DataFolderGate;
        explicit Closed(DataFolderGate& gate) : gate_(&gate) {}
        DataFolderGate* gate_;
    };

    DataFolderGate() = default;
    DataFolderGate(const DataFolderGate&) = delete;
    DataFolderGate& operator=(const DataFolderGate&) = delete;

    // A command of the window.
    Pass enter_command();
    // The job of a long-running command, copies from the store included.
    Pass enter_job();

    // Closes the gate once every command and job inside has left, waiting at
    // most `limit` for that; none when they did not all leave in time, and
    // the gate then stays open.
    std::optional<Closed> close(std::chrono::steady_clock::duration limit);

    // What the gate holds now, for a caller that must know the order.
    bool close_waiting() const;
    std::size_t jobs_inside() const;

private:
    void leave(bool job);
    void reopen();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t commands_ = 0;
    std::size_t jobs_ = 0;
    std::size_t closing_ = 0;  // closes waiting for those inside to leave
    bool closed_ = false;
};

}  // namespace kz
