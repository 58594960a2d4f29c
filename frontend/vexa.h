// vexa: QUBO solver front end.
//
// A calling program builds a vexa::Model (in memory or from a model text file), fills a
// vexa::Param with text settings, optionally attaches a vexa::Callback and a start vexa::Sol,
// and calls a vexa::Solver. The solver finds the GPU engine libraries installed beside
// libvexa.so, opens the one that holds the model and returns the best solution it found.
//
// Errors: every error this library detects writes "Error: <message>" to standard error and ends
// the process with exit status 1 (exit_with_message). Exceptions of standard-library number
// conversions and allocations pass through to the caller.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#define VEXA_API __attribute__((visibility("default")))

// Writes "Error: ", message and an end of line (flushed) to standard error, then ends the
// process through exit(1), so exit handlers and static destructors run.
[[noreturn]] VEXA_API void exit_with_message(const std::string& message);

// True when text ends with suffix, compared byte for byte; an empty suffix gives true.
VEXA_API bool endsWith(const std::string& text, const std::string& suffix);

namespace vexa {

// The narrowest element width (8, 16, 32 or 64) whose signed range reaches down to min and
// up to max. The bounds are tested separately, min against the range's lower end and max
// against its upper end, so min need not be at most max: min 100 with max -5 gives 8. For
// min <= max the width holds every value from min to max.
VEXA_API int find_wbit(int64_t min, int64_t max);

// Dense row-major n-by-n matrix of signed integers of one width (8, 16, 32 or 64 bits).
// Element (i, j) is element number i*n + j of data. The record layout is shared with the
// engine, which reads weights through getter.
struct VEXA_API MAT {
  uint32_t n;      // rows = columns
  uint32_t bits;   // element width: 8, 16, 32 or 64
  uint32_t bytes;  // bytes per element, bits / 8
  uint8_t* data;   // n*n elements of `bytes` bytes; owned, one array allocation
  void (*setter)(MAT&, uint32_t i, uint32_t j, int64_t w);
  int64_t (*getter)(const MAT&, uint32_t i, uint32_t j);

  // A zero-filled n-by-n matrix whose memory is spent only where weights are written. A width
  // other than 8, 16, 32 or 64 ends the process with "bits=<bits> must be 8, 16, 32, or
  // 64.". A size whose byte count does not fit in 64 bits ends the process; a block the
  // system refuses throws std::bad_alloc.
  MAT(uint32_t n, uint32_t bits);
  MAT(const MAT& other);
  // Copies the elements into this matrix's block. Ends the process with "size does not
  // match." when the sizes differ, else with "bits does not match." when the widths differ.
  MAT& operator=(const MAT& other);
  ~MAT();

  // Selects setter and getter from bits (or ends the process, see the constructor).
  void init_func();

  // Accessors: a setter stores the low bits of w (a weight outside the width's range wraps),
  // a getter returns the stored value sign-extended. An index outside 0..n-1 ends the process
  // with a message that names it, so no access leaves the element block.
  static void set8(MAT& m, uint32_t i, uint32_t j, int64_t w) {
    reinterpret_cast<int8_t*>(m.data)[m.at(i, j)] = static_cast<int8_t>(w);
  }
  static void set16(MAT& m, uint32_t i, uint32_t j, int64_t w) {
    reinterpret_cast<int16_t*>(m.data)[m.at(i, j)] = static_cast<int16_t>(w);
  }
  static void set32(MAT& m, uint32_t i, uint32_t j, int64_t w) {
    reinterpret_cast<int32_t*>(m.data)[m.at(i, j)] = static_cast<int32_t>(w);
  }
  static void set64(MAT& m, uint32_t i, uint32_t j, int64_t w) {
    reinterpret_cast<int64_t*>(m.data)[m.at(i, j)] = w;
  }
  static int64_t get8(const MAT& m, uint32_t i, uint32_t j) {
    return reinterpret_cast<const int8_t*>(m.data)[m.at(i, j)];
  }
  static int64_t get16(const MAT& m, uint32_t i, uint32_t j) {
    return reinterpret_cast<const int16_t*>(m.data)[m.at(i, j)];
  }
  static int64_t get32(const MAT& m, uint32_t i, uint32_t j) {
    return reinterpret_cast<const int32_t*>(m.data)[m.at(i, j)];
  }
  static int64_t get64(const MAT& m, uint32_t i, uint32_t j) {
    return reinterpret_cast<const int64_t*>(m.data)[m.at(i, j)];
  }

 private:
  // Element number of (i, j), formed at 64 bits; ends the process for an index >= n.
  uint64_t at(uint32_t i, uint32_t j) const {
    if (i >= n || j >= n) index_out_of_range(i, j);
    return static_cast<uint64_t>(i) * n + j;
  }
  [[noreturn]] void index_out_of_range(uint32_t i, uint32_t j) const;
};

// One QUBO model: n binary variables, a symmetric n-by-n weight matrix and text attributes.
// Energy of x: the sum of W(i,j) x_i x_j over all pairs i <= j.
class VEXA_API Model {
 public:
  struct Impl;

  // n variables at element width bits (8, 16, 32 or 64), all weights 0; attributes "size"
  // and "bits". A negative n ends the process with a message.
  Model(int n, int bits);
  // Width chosen by find_wbit(min, max).
  Model(int n, int64_t min, int64_t max);
  // Reads a model text file: a header of four integers (variables n, entries m, smallest
  // and largest weight; the last two choose the width), then up to m entries "row column
  // weight" (0-based; each sets both triangles), all separated by white space. Reading stops
  // quietly at the first entry that cannot be read. A path ending in ".gz" is decompressed
  // by gunzip, found on PATH and started without a shell. Ends the process with
  // "Cannot open <path>" (no file, or gunzip cannot start), "Wrong file (<path>)" (no four
  // header numbers), "Wrong file (<path>): gunzip failed." (gunzip ended with a failure,
  // whatever text it gave; a gunzip still writing when the m-th entry is read is stopped, and
  // that is no failure), or "Wrong file (<path>): ..." for a size, index or number the matrix
  // cannot hold (a matrix the system refuses included).
  explicit Model(const std::string& path);
  // The copy has the weights only: no attributes, change counter 0.
  Model(const Model& other);
  // Copies the other model's weights (same size and width, else the process ends) and counts
  // one change; size, width and attributes of this model stay.
  Model& operator=(const Model& other);
  ~Model();

  // Writes w at (i, j) and (j, i) and counts one change. An index outside 0..n-1 ends the
  // process with a message that names it.
  void set(int i, int j, int64_t w);
  int64_t get(int i, int j) const;
  // Attributes: plain text, no effect on the matrix. A missing key reads as "".
  void set(const std::string& key, const std::string& value);
  std::string get(const std::string& key) const;

  // option "" writes the model text file; "attrs" lists the attributes. A trailing non-letter
  // character of the option is the separator of the attribute list.
  void print(const std::string& option, std::ostream& out) const;
  void print(std::ostream& out, const std::string& option = "") const;

  std::unique_ptr<Impl> impl;
};

class Callback;

// Text parameters (key to value) of one solve or prepare call, plus an optional callback.
class VEXA_API Param {
 public:
  struct Impl;

  Param();
  // Copies the map; the copy refers to the same Callback object.
  Param(const Param& other);
  Param& operator=(const Param& other);
  ~Param();

  void set(const std::string& key, const std::string& value);
  // The value stored under key, or "" when the key is absent.
  std::string get(const std::string& key) const;
  // Attaches callback (not owned; it must outlive every call that uses these parameters).
  void set(Callback& callback);

  // Writes the entries with a non-empty value as key=value, separated by the whole option
  // text (a blank when it is empty), then an end of line; an empty map writes nothing.
  void print(const std::string& option, std::ostream& out) const;
  void print(std::ostream& out, const std::string& option = "") const;

  Impl* impl;
};

// One solution: n bits (variable k is bit k), attributes, environment entries and a log.
class VEXA_API Sol {
 public:
  struct Impl;

  // n bits, all zero, and the attribute "energy" = "0".
  explicit Sol(int n);
  Sol();
  Sol(const Sol& other);
  // Takes over the other record; the source holds none afterwards.
  Sol(Sol&& other) noexcept;
  Sol& operator=(const Sol& other);
  // Exchanges the two records when the handles are distinct.
  Sol& operator=(Sol&& other) noexcept;
  ~Sol();

  // Bit access. An index outside 0..n-1 ends the process with a message that names it and n.
  void set(int k, bool value);
  bool get(int k) const;
  void set(const std::string& key, const std::string& value);
  // The attribute's value; else the environment entry's; else "".
  std::string get(const std::string& key) const;

  // option "" writes bits, attributes, environment and log; "sol", "attrs", "env" or "log"
  // one of them. A trailing non-letter character of the option is the separator.
  void print(const std::string& option, std::ostream& out) const;
  void print(std::ostream& out, const std::string& option = "") const;

  std::unique_ptr<Impl> impl;
};

// Event handler of a solve. Derive from it and implement callback(), which receives "init"
// (once, before the search), "new" (a new overall best, when asked for with set("new")) and
// "alarm" (once the alarm time set with set("alarm", seconds) has passed). Call set and get
// only from within the handler, or outside a solve.
class VEXA_API Callback {
 public:
  struct Impl;

  Callback();
  virtual ~Callback();
  virtual void callback(const std::string& event) = 0;

  // Requests without a value: "new", "abort", "kill", "restart".
  void set(const std::string& op);
  // Requests with a value: "new", "hint" (off only for "0"), "alarm" (seconds),
  // "batch_factor", "annealing_factor", "search_cycles".
  void set(const std::string& op, const std::string& value);
  // Hands a solution of the model's n to the search.
  void set(const Sol& solution);
  // The solution the engine showed the handler (the current best for "new" and "alarm").
  const Sol& get() const;

  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;

  Impl* impl;
};

// Handle of the process-wide solver front end.
class VEXA_API Solver {
 public:
  class Impl;

  // Writes the banner when asked, lists the engine libraries beside libvexa.so and refreshes
  // the properties. Ends the process when no engine was ever found.
  explicit Solver(bool banner = true);
  ~Solver();

  // Properties "version", "solver", "license", "max_size", "max_bits", "sizes"; "" otherwise.
  // "sizes" lists the sizes of the installed engine files ("16384" for qubo16384_32_32.so),
  // comma-separated, not the bands inside them.
  std::string get(const std::string& key);
  void print(const std::string& separator, std::ostream& out) const;
  void print(std::ostream& out, const std::string& separator = "") const;

  // Threads: any thread may call the call operators, prepare and release. Calls that reach the
  // same band of an engine (models whose n has the same smallest band size >= n) run one
  // at a time: a second call waits until the first returns, and release waits for each band's
  // running call. Calls of different bands may run at once. Keep a call's model, parameters,
  // start solution and callback unchanged until it returns, and give calls that may run at once
  // a Callback each. A callback handler that calls the solver for a model of its own solve's
  // band ends the process with a message (the call would wait for itself); an exception thrown
  // by a handler reaches the caller of the solve once the solve has ended its threads.

  // Solves the model; the result has the model's n bits. Runs on the caller's thread.
  Sol operator()(const Model& model, const Param& param) const;
  Sol operator()(const Model& model, const Param& param, const Sol& start) const;
  // Lets the model's engine upload the model ahead of a solve.
  void prepare(const Model& model, const Param& param);
  // Every opened engine frees what it holds; the engines stay loaded.
  void release();

 private:
  Impl* impl;
};

}  // namespace vexa
