// The DOS services on Linux: files read by name, the directory search with its
// own wildcard matcher, path expansion, the heap arena (655,360 bytes, grown
// only for a large index), the printer device, the command line, the version,
// and the runtime error report. Every failure of a file or device operation
// ends the program through the report; callers test no results.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/short_text.h"

namespace shell {

// ---- Version -------------------------------------------------------------
// A DOS version as major and minor number.
struct DosVersionNumber {
  uint8_t major = 5;
  uint8_t minor = 0;
};

// The DOS services as a fresh program finds them: no file open, the arena
// empty at its first size, and the test seams (DosTestSeams, below) at their
// defaults.
void ResetDosServices();

// ---- Command line ----------------------------------------------------------
extern std::vector<std::string> Arguments;  // the shell's arguments, program name excluded
int ArgumentCount();
const std::string& Argument(int i);  // from 1

// What the command line asks for. Only the first argument can be an option:
// "--help" or "-h" and "--version" or "-V" ask for the usage or the version;
// "--to=FORMAT" (or "--to FORMAT") asks for the files rendered to standard
// output; "--" is taken away so that every argument after it is a name, even
// one that starts with "-". Any other first argument that starts with "-",
// but "-" itself (standard input), is an option the program does not know.
enum class CommandLineRequest { ViewFiles, ShowUsage, ShowVersion, RenderFiles, RefuseOption, RefuseFormat };
struct CommandLineOptions {
  CommandLineRequest request = CommandLineRequest::ViewFiles;
  std::string option;  // the option refused, or the format asked for (ansi, html, text)
};
// Reads the options off the front of Arguments, leaving only the names.
CommandLineOptions TakeCommandLineOptions();
// The name that stands for standard input.
inline constexpr std::string_view kStandardInputName = "-";

// ---- Files -----------------------------------------------------------------
// Open mode set at start-up: read-only, deny none (DOS access code 64). Every
// open here is read-only whatever it holds; it stays as the start-up's record
// of the mode the DOS program opens its files in.
extern uint8_t FileMode;

struct DosFile {
  int descriptor = -1;
  std::string name;
  bool atEnd = false;
  int64_t position = 0;  // where the next read starts
  int64_t size = 0;      // as the open found it
  // What the open found besides: the file's identity and its times (ns).
  uint64_t device = 0, inode = 0;
  int64_t modified = 0, changed = 0;
  // Read in order as it comes (standard input streamed): no position of its
  // own, each block read what one read gives.
  bool stream = false;
};

void OpenForReading(DosFile& file, const std::string& name);
int64_t FileSizeOf(DosFile& file);
// Reads up to `count` bytes at the file's position (one pread: positioning
// costs no call of its own); gives the number delivered (0 at the end).
int32_t BlockRead(DosFile& file, uint8_t* buffer, int32_t count);
bool AtEndOfFile(DosFile& file);
void SeekFile(DosFile& file, int64_t offset);
void CloseFile(DosFile& file);
// Opens standard input to be read as a stream, once: false when it was taken
// before (it has ended), or cannot be had.
bool OpenStandardInput(DosFile& file);
// Standard input as a fresh program finds it: not taken.
void ForgetStandardInput();
// Whether standard input brings a file: a pipe, a FIFO, a socket or a
// regular file; not a terminal (the keys' only) nor a device such as
// /dev/null.
bool StandardInputIsAFile();
// Closes every file still open, as DOS does when a program ends.
void CloseOpenFiles();
// One pread of the file open on `descriptor` under `name` (-1 with errno set
// on a failure): every read of a file goes through here, the count's too.
int64_t ReadFileAt(const std::string& name, int descriptor, uint8_t* buffer, int64_t count, int64_t offset);

// ---- Standard input spooled ------------------------------------------------
// Standard input copied, as it arrives, by a thread of its own into an
// unnamed temporary file, which is read by name as any file that grows.
// Starts the copy and gives 0 and the name to open the file by, or an errno:
// ENOENT when standard input was taken before, ENOTTY when it is the
// terminal (whose bytes are the keys).
int StartSpool(std::string& name);
// Waits until a page of lines has arrived, the input has ended, or it
// paused with less.
void WaitForFirstPage();
// Whether more than `size` bytes have arrived in the spool.
bool SpoolGrewPast(int64_t size);
// Whether reading standard input failed, for the spool of this name: its
// next read fails as the input did (EIO).
bool SpoolReadFailed(const std::string& name);
// "standard input" for the spool's name, else the name.
std::string NameInWords(const std::string& name);
// Stops the copy, joins its thread and closes the spool; safe when none runs.
void EndSpool();
// The line for standard error, when a spooling stopped before the input's
// end ("" otherwise), given once.
std::string TakeSpoolNote();

// ---- Standard output -----------------------------------------------------------
// What is rendered goes to standard output through a buffer; a write that
// fails (a closed pipe, a full disk) ends the program with exit code 1 and
// "write error: " and the reason on standard error.
void WriteOutput(const char* bytes, size_t count);
void FlushOutput();

// ---- Worker threads ------------------------------------------------------------
// Starts body(argument) on a thread of its own, with every signal but the
// faults blocked (so that the handlers run on the main thread only, and a
// fault on any thread still reaches its handler; the caller's mask is kept)
// and a small stack; false, nothing started, when the system refuses a thread
// (a process or address-space limit). Every worker thread starts here.
bool StartWorkerThread(pthread_t& thread, void* (*body)(void*), void* argument);

// ---- Counting line ends on every core ----------------------------------------
// The bytes [0, end) of an open file are cut into chunks that the worker
// pool reads (pread) and counts; each line end whose number is a multiple
// of `every` (a mark) is handed to the caller's sink at its number, from the
// chunk's one read where the count before it is known by then. The caller's
// thread stays free to keep the screen and the signals alive, waiting in
// short steps. What the count cannot get (a thread, memory for the buffers)
// it does with less: fewer workers, down to the caller's thread doing the
// chunks itself within the waits, with the same result.
struct LineEndMarkSink {
  void* context = nullptr;
  // On the caller's thread, no worker writing: room for the marks numbered
  // 1 .. marks; gives how many it has room for. `must`: all of them, or the
  // sink ends the program; otherwise as many as it can, a guess of the most.
  int64_t (*room)(void* context, int64_t marks, bool must) = nullptr;
  // On any thread, within the room: mark `number` (from 1) is the line end
  // at `offset`; `following` is the byte after it, -1 at the range's end.
  void (*place)(void* context, int64_t number, int64_t offset, int16_t following) = nullptr;
};
struct LineEndCountResult {
  int64_t lineEnds = 0;
  int64_t pastLastLineEnd = 0;  // offset just past the last line end, 0 when none
  int64_t scanned = 0;          // bytes counted: less than `end` when the file shrank
  int64_t marks = 0;            // the marks placed, 1 .. marks: those of the bytes scanned
  int64_t lastMark = -1;        // the offset of the last of them
  bool lastMarkAtEnd = false;   // placed with no byte after it (-1)
};

// Starts the count with `threads` workers (at least 1) over chunks of
// `chunkSize` bytes (at most kWorkerBufferBytes); one count runs at a time.
void StartLineEndCount(DosFile& file, int64_t end, uint8_t lineEnd, int32_t every, int64_t chunkSize,
                       int threads, const LineEndMarkSink& sink);
// Waits at most `milliseconds` for the count to finish; true when it has.
// `countedSoFar` is the number of line ends found in the leading chunks
// already counted in file order, so it only rises.
bool WaitLineEndCount(int milliseconds, int64_t& countedSoFar);
// Joins the workers and gives the count; a failed read ends the program
// through the runtime error report, here on the caller's thread.
void FinishLineEndCount(LineEndCountResult& result);
// Stops the workers and joins them, the count thrown away; safe when none runs.
void CancelLineEndCount();
// Whether workers of the count may still read `descriptor`.
bool LineEndCountReads(int descriptor);

// ---- The worker pool -----------------------------------------------------------
// Numbered work items (0 .. items - 1) handed out in order to worker threads
// and to the calling thread alike; each reads chunks into a buffer of its
// own. One job runs at a time and belongs to the thread that started it;
// the threads are kept for the next.
constexpr int64_t kWorkerBufferBytes = int64_t{256} << 10;
// The read-ahead a job may ask of the kernel past the item handed out last
// (DosTestSeams.readAheadBytes says whether it does).
constexpr int64_t kReadAheadBytes = int64_t{32} << 20;
// A job as its starter holds it. Number 0 is no job (a start that could not
// map even the calling thread's buffer); `workers` were woken for it.
struct WorkerJob {
  int64_t number = 0;
  int workers = -1;
};
// Starts `threads` workers (fewer when a thread or the buffers cannot be
// had), each running work(context, job, worker) with every signal blocked.
// A start while another job runs aborts the program: a job is stopped only
// by its starter.
WorkerJob StartWorkers(int threads, int64_t items,
                       void (*work)(void* context, const WorkerJob& job, int worker), void* context);
// The next item number, or -1 when all are handed out, a stop was asked or
// the job is no longer the current one.
int64_t ClaimWorkItem(const WorkerJob& job);
// How many item numbers have been handed out so far (may pass the count).
int64_t WorkItemsClaimed(const WorkerJob& job);
// Whether the job is stopping or over.
bool WorkersStopping(const WorkerJob& job);
// A worker's buffer of kWorkerBufferBytes; -1 is the calling thread's.
uint8_t* WorkerBuffer(int worker);
// Reads `count` bytes at `offset` of the file open on `descriptor` under
// `name` (in full, fewer only at the end of the file); -1 with errno set
// when a read fails.
int64_t ReadChunkAt(const std::string& name, int descriptor, uint8_t* buffer, int64_t count, int64_t offset);
// The item handed out last starts at `from`: asks the kernel to read
// kReadAheadBytes ahead of it (up to `end`), once for each few MiB, so a
// cold file is read ahead as for one reader in order.
void ReadAhead(const WorkerJob& job, int descriptor, int64_t from, int64_t end);
// Asks the job to stop, waits until no worker is inside it any more, and
// makes the handle none; returns at once for a job that is over or not the
// current one.
void StopWorkers(WorkerJob& job);
// The end of the program: stops whatever job runs, giving its workers at
// most `milliseconds` to leave their reads, `poll` called every few
// milliseconds meanwhile; false when some worker is still inside (the pool
// is then abandoned: no stop waits for it any more, and the files it may be
// reading must stay open).
bool StopAllWorkersWithin(int milliseconds, void (*poll)() = nullptr);
bool WorkersAbandoned();
// For tests: waits at most `milliseconds` for an abandoned pool's workers to
// leave, and takes the pool up again; whether they left.
bool WorkersLeftAfterAbandon(int milliseconds);
// Gives the idle buffers' pages back: when the file they read is closed
// (they are kept between the jobs of one file, and given back after a few
// idle seconds by the pool itself).
void GiveBackWorkerPages();
// The threads the pool has started so far.
int WorkerThreadsStarted();
// The processors this process may use: its affinity, less where the
// cgroup's CPU quota (cpu.max) allows fewer; at least 1.
int UsableProcessors();
// Threads in all (the calling thread included) for a job over `bytes`: one
// per kBytesPerWorker, at most the usable processors and kMostThreads, as
// ripgrep caps its own. Measured on 15 processors: the short-line search
// (27 MB) took 1.31 ms on 4 threads, 0.80 on 7, 0.63 on 10, 0.52 on 14 and
// 0.51 on 15; the words search (134 MB) 4.1 ms on 12, 3.7 on 14 and 3.9 on
// 15; its build 6.1 ms on 12 and 6.5 on 15.
constexpr int64_t kBytesPerWorker = int64_t{2} << 20;
constexpr int kMostThreads = 14;
int ThreadsForBytes(int64_t bytes);
// Whether the name still names the file open under `file`, unchanged since
// its open: the same device, inode, size, modification and change times,
// and not refused.
bool NameStillNamesFile(const DosFile& file);

// ---- Directory search ------------------------------------------------------
constexpr int kDosOk = 0;
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosNoMoreFiles = 18;

struct DirectorySearch {
  std::vector<std::string> matches;  // names only, in byte order
  size_t next = 0;
  std::string name;  // the current match
};

int FindFirst(const std::string& pattern, uint8_t attributeMask, DirectorySearch& search);
int FindNext(DirectorySearch& search);
// "*" any run (dots and a leading dot included), "?" exactly one byte, every
// other byte itself; case-sensitive, against the whole name.
bool WildcardMatches(const std::string& pattern, const std::string& name);

// ---- Paths -----------------------------------------------------------------
// Absolute from the current directory, "." and ".." resolved as text.
std::string ExpandPath(const std::string& path);
// Everything up to and including the last "/", or "".
std::string DirectoryPart(const std::string& path);
// The current directory that ExpandPath starts from; tests may set it.
extern std::string CurrentDirectory;

// ---- Heap arena --------------------------------------------------------------
// The arena starts at 655,360 bytes, DOS's conventional memory, and grows in
// steps only when the index of a file needs a node it has no room for.
constexpr uint32_t kDefaultArenaSize = 655360;
// A step of 256 KiB (21,845 nodes): a build of 100 million lines grows the
// arena 34 times.
constexpr uint32_t kDefaultArenaGrowthStep = 262144;
// 192 MiB and 64 KiB: the 16,777,216 nodes of a file of 2,147,483,647 lines
// (the most a 32-bit line count holds) beside a full read buffer.
constexpr uint32_t kDefaultLargestArenaSize = 201392128;
// The arena as it stands now; tests set its size as the size a run starts
// with, or just above what is allocated to leave a little room. How far and
// by what steps it may grow are seams (DosTestSeams, below).
extern uint32_t ArenaSize;
extern uint32_t ArenaAllocated;  // bytes allocated now
uint32_t LargestFreeBlock();
// Counts `size` bytes as allocated; false (nothing allocated) when they do not fit.
bool ArenaAllocate(uint32_t size);
void ArenaFree(uint32_t size);
// Adds one step to the arena, less where that would pass its largest size;
// false, the arena unchanged, when it is at its largest already.
bool GrowArena();
// Gives the arena back the size it had before it first grew.
void ShrinkArena();
// The arena as a fresh program finds it: its first size, nothing allocated,
// not grown.
void ResetArena();
// Memory from the system for a block that grows without its bytes being
// copied (the pages move with the mapping): `block` of `oldSize` bytes, or
// nullptr and 0, made `newSize` bytes long (0 releases it). Gives the block,
// perhaps moved, or nullptr when the system refuses (the old block then
// stays as it was).
void* ResizeSystemBlock(void* block, size_t oldSize, size_t newSize);

// ---- Printer ----------------------------------------------------------------
// The device "PRN": the system's print spooler `lp`, or, in tests, a string
// (DosTestSeams.printerCapture).
void PrinterOpen();
void PrinterWriteLine(const ShortText& line);  // the line and CR LF
void PrinterClose();

// ---- Runtime error report ----------------------------------------------------
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorRead = 100;
constexpr int kErrorWrite = 101;
constexpr int kErrorStackTooSmall = 202;
constexpr int kErrorHeapOverflow = 203;
constexpr int kErrorUnhandled = 217;
constexpr int kErrorDeviceWriteFault = 160;
constexpr int kErrorNoTerminal = 162;

// "Runtime error NNN at hhhh:hhhh." on the screen, `cause` in words on
// standard error ("skimlore: " cause), and exit code NNN.
[[noreturn]] void RuntimeError(int number, const std::string& cause);
// The DOS error number for an errno of a failed open.
int DosErrorForErrno(int error);
// For the exception being handled, which no part of the program caught:
// runtime error 203 for a lack of memory, 217 for any other, its text as the
// cause. Called in a catch block.
[[noreturn]] void EndForUncaughtException();

// ---- The one way out -----------------------------------------------------------
// Thrown by EndProgram; the entry point (or the test harness) catches it.
struct ProgramEnded {
  int exitCode;
};
// Restores the terminal, writes the final rows and ends with the code.
[[noreturn]] void EndProgram(int exitCode);
// The same, with `cause` in words as one line on standard error ("skimlore: "
// cause), after the final rows; then `more`, the program's own lines, as
// they are.
[[noreturn]] void EndProgramSaying(int exitCode, const std::string& cause, std::string_view more = {});

// The end of an answer on standard output (the usage, the version): as
// EndProgram, but when the final rows cannot be written (a full disk, a
// closed descriptor) the end is exit code 1 with "write error: " and the
// reason on standard error.
[[noreturn]] void EndProgramAnswering(int exitCode);
// From now on every end leaves no final rows: standard output carries what
// the program renders, so the screen's rows stay off it.
void LeaveNoFinalRows();
// For a viewed file whose build found no line: when the file's first 64 KiB
// hold an LF byte (a Unix text file, whose lines end in LF alone), one line
// saying so goes to standard error at the end, after the final rows and
// before the cause, however the program ends. The view itself stays as it is.
void NoteFileWithoutCr(const std::string& name);
// Forgets the notes of a run that did not end (a test's key script ran out).
void ForgetEndNotes();

// ---- Test seams -------------------------------------------------------------------
// What a test may set of the DOS services, or read of them, in one record.
// Each default is what the program itself runs with, so `DosTestSeams = {}` (which
// ResetDosServices does) puts every seam back.
struct DosSeams {
  // What GetDosVersion gives: a run on an older DOS.
  DosVersionNumber reportedDosVersion{};
  // Files whose open is refused as if access were denied (the tests may run
  // as root, which reads everything).
  std::vector<std::string> refusedNames;
  // Reads of the file of this name ("" none) that reach the offset
  // failingReadsFrom fail as a disk's read error does (EIO): a read error in
  // the middle of a build, a count or a page load.
  std::string failingReadName;
  int64_t failingReadsFrom = 0;
  // How many more threads StartWorkerThread may start; -1 without limit, 0
  // refuses every start as the system refuses one: a count with fewer
  // workers than it asked for, or none.
  int threadStartsAllowed = -1;
  // At most this many threads of the worker pool start (-1: no limit), as if
  // the rest could not be created.
  int workerStartLimit = -1;
  // When set, every read-ahead the pool asks is appended here (offset and
  // length).
  std::vector<std::pair<int64_t, int64_t>>* readAdvice = nullptr;
  // The read-ahead a job asks past the item handed out last (0: none). None
  // by default: measured on cold files (cold_file_bench), every window from
  // 4 to 64 MiB made the first screen and a search 1.4-3 x slower than
  // leaving the kernel's own read-ahead alone.
  int64_t readAheadBytes = 0;
  // The cgroup file that holds the CPU quota ("max" or "quota period");
  // "" reads the process's own cgroup's cpu.max.
  std::string cpuMaxFile;
  // Reads of the file of this name ("" none) block while *readsHeld is set:
  // a read that does not return (a hung network file).
  std::string blockingReadName;
  const std::atomic<bool>* readsHeld = nullptr;
  // The most bytes the line-end count's chunk buffers may take (-1 without
  // limit), a chunk and a byte each: the count asks for no more workers
  // than that many buffers, none when it holds not one.
  int64_t countBufferLimit = -1;
  // Files closed while workers of the count could still read them, counted:
  // every end of the program stops and joins the workers before it closes
  // the files, so a test sees it stay as it was.
  int closesWhileCounting = 0;
  // The most the arena may grow to, and by what steps: a test of the memory
  // message holds the largest to the size the arena starts with; 0 steps
  // never grow it.
  uint32_t largestArenaSize = kDefaultLargestArenaSize;
  uint32_t arenaGrowthStep = kDefaultArenaGrowthStep;
  // When set, what is printed is appended here instead of going to `lp`.
  std::string* printerCapture = nullptr;
  // When set, the final rows go here instead of standard output, and the
  // lines for standard error to errorCapture.
  std::string* finalRowsCapture = nullptr;
  std::string* errorCapture = nullptr;
  // Whether standard input counts as a file when no name is given: -1 as
  // the system says, 0 no (as a terminal), 1 yes.
  int standardInputIsAFile = -1;
  // When set, what is rendered to standard output goes here instead.
  std::string* outputCapture = nullptr;
  // The spool's reads of standard input fail as a disk's read error does
  // (EIO) once this many bytes have arrived (-1 never).
  int64_t spoolReadFailsAfter = -1;
  // The temporary folder refuses O_TMPFILE, as some file systems do.
  bool unnamedFilesRefused = false;
};
extern DosSeams DosTestSeams;

}  // namespace shell
