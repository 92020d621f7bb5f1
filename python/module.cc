// The compiled part of the Python package plorvex: rewrite() and the collection calls of
// the C++ library, with the interpreter lock released while the codec runs. The package's
// __init__.py gives them their Python shape.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "coefficient_digest.h"
#include "keyword_options.h"
#include "plorvex/collection.h"
#include "plorvex/rewrite.h"

namespace py = pybind11;

namespace plorvex::python {

namespace {

// Raises plorvex.CodecError(code, message) in place of the C++ exception.
[[noreturn]] void raise_codec_error(const RewriteError& error) {
  // The exception class is written in Python, so it is looked up by import when needed. This needs
  // the interpreter lock, which callers hold again by the time their handler runs.
  const py::object type = py::module_::import("plorvex._errors").attr("CodecError");
  // With a tuple as the value, Python calls the class with its items as separate arguments: the
  // code, then the message.
  PyErr_SetObject(type.ptr(), py::make_tuple(error.code(), error.what()).ptr());
  throw py::error_already_set();
}

// The bytes the codec reads. A bytes object is immutable and is read where it lies; any
// other buffer is copied into one first (contiguous, whatever its strides), since another
// thread could change it while the lock is free.
class InputBytes {
 public:
  // Borrowing adds a reference to the caller's object, while stealing takes over the new one that
  // copy returns. Either way bytes_ owns a reference, so the memory stays in place for as long as
  // this object lives, even while the lock is free.
  explicit InputBytes(const py::buffer& data)
      : bytes_(py::isinstance<py::bytes>(data) ? py::reinterpret_borrow<py::bytes>(data)
                                               : py::reinterpret_steal<py::bytes>(copy(data))) {}
  // This and size() only read from the bytes object and change no reference count, so they can be
  // called after the lock is released, as rewrite_bytes does.
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(bytes_.ptr())); }
  size_t size() const { return static_cast<size_t>(PyBytes_GET_SIZE(bytes_.ptr())); }

 private:
  // Static because it runs in the initializer of bytes_, before the object is complete. The caller
  // must take over the returned reference.
  static PyObject* copy(const py::buffer& data) {
    PyObject* bytes = PyBytes_FromObject(data.ptr());
    if (bytes == nullptr) throw py::error_already_set();
    return bytes;
  }
  py::bytes bytes_;
};

py::tuple rewrite_bytes(const py::buffer& data, const py::dict& keywords) {
  // Options come first, so a bad keyword raises before a large buffer is copied.
  const RewriteOptions options = options_from_keywords(keywords);
  const InputBytes input(data);
  RewriteResult result;
  try {
    // Declared inside the try block so that its destructor takes the lock back before the handler,
    // or the code below, touches Python objects. Moving it outside would run both without the
    // lock.
    const py::gil_scoped_release unlocked;
    result = rewrite(input.data(), input.size(), options);
  } catch (const RewriteError& error) {
    raise_codec_error(error);
  }
  // Copies the output into a new bytes object, because the vector ends with this function.
  const py::bytes output(reinterpret_cast<const char*>(result.output.data()), result.output.size());
  return py::make_tuple(output, result.input_kept, result.warning_count, result.messages);
}

// File names as the file system gives them: str (with os.fsencode's surrogate escapes), bytes
// or any path-like object in, str that os.fsencode turns back into the same bytes out.
std::string name_bytes(const py::handle& name) {
  // The cast takes the content of the bytes object unchanged, with no decoding. A value that is
  // not a name, such as an int, raises TypeError in fsencode.
  return py::module_::import("os").attr("fsencode")(name).cast<std::string>();
}

// Where names are UTF-8 with surrogate escapes, a stray byte 0xFF becomes the lone surrogate
// U+DCFF, and name_bytes turns that back into 0xFF.
py::object name_text(const std::string& name) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(name));
}

// Everything that comes from Python is turned into C++ values before the lock is released. From
// there to the return no Python object may be touched, and the result is converted only after the
// lock is held again.
FileOutcome rewrite_file(const py::object& path_name, const py::object& target_name, bool dry_run,
                         const py::dict& keywords, const std::optional<size_t>& tree_length) {
  const RewriteOptions options = options_from_keywords(keywords);
  const std::string path = name_bytes(path_name);
  const std::optional<std::string> target =
      target_name.is_none() ? std::nullopt : std::optional<std::string>(name_bytes(target_name));
  const py::gil_scoped_release unlocked;
  // This call stands outside the try block, so its exceptions reach Python as exceptions, while
  // those of a run in place become a FileOutcome.
  if (target) return rewrite_file_into(path, *target, options, dry_run);
  try {
    // npos stands for a file that was named itself, as None does in Python; select_files makes the
    // reverse conversion.
    return rewrite_file_in_place(path, options, dry_run, tree_length.value_or(std::string::npos));
  } catch (const std::exception& error) {  // reported like every other problem with the file
    FileOutcome failed;
    failed.path = path;
    failed.reason = error.what();
    failed.dry_run = dry_run;
    return failed;
  }
}

// Follows the same steps as rewrite_bytes: hold the input, work without the lock, and translate a
// RewriteError once the lock is back.
py::bytes coefficients(const py::buffer& data) {
  const InputBytes input(data);
  std::string digest;
  try {
    const py::gil_scoped_release unlocked;
    digest = coefficient_digest(input.data(), input.size());
  } catch (const RewriteError& error) {
    raise_codec_error(error);
  }
  // pybind11 would decode a returned std::string as UTF-8, which fails on arbitrary binary data,
  // so the digest is wrapped as bytes.
  return py::bytes(digest);
}

// Read in both directions, by status_name for output and by status_from_name for input. A new
// status needs a row here, or it would be shown as "failed" and come back from a pickle as that.
constexpr std::pair<FileStatus, const char*> status_names[] = {
    {FileStatus::rewritten, "rewritten"},
    {FileStatus::kept, "kept"},
    {FileStatus::skipped, "skipped"},
    {FileStatus::failed, "failed"},
};

const char* status_name(FileStatus status) {
  for (const auto& [value, name] : status_names) {
    if (value == status) return name;
  }
  // Reached only for a value that has no row in the table.
  return "failed";
}

FileStatus status_from_name(const std::string& text) {
  for (const auto& [value, name] : status_names) {
    if (name == text) return value;
  }
  throw py::value_error("not a file status: '" + text + "'");
}

// Serves both the Python constructor and unpickling. Its parameter order must agree with the
// py::arg list below, which pairs names with parameters by position.
FileOutcome make_outcome(const py::object& path, const std::string& status, uint64_t size_before,
                         uint64_t size_after, bool had_warnings, std::string reason,
                         std::vector<std::string> messages, bool dry_run, int64_t secondary_bytes_saved) {
  FileOutcome o;
  // Takes str, bytes or a path-like object: constructor calls usually bring a str, while the
  // pickled state brings bytes.
  o.path = name_bytes(path);
  // An unknown status name raises ValueError here, so no half-filled outcome reaches Python.
  o.status = status_from_name(status);
  o.size_before = size_before;
  o.size_after = size_after;
  o.had_warnings = had_warnings;
  o.reason = std::move(reason);
  o.messages = std::move(messages);
  o.dry_run = dry_run;
  o.secondary_bytes_saved = secondary_bytes_saved;
  return o;
}

void bind_file_outcome(py::module_& m) {
  py::class_<FileOutcome>(m, "FileOutcome", "What became of one file.")
      .def(py::init(&make_outcome), py::arg("path"), py::arg("status"), py::arg("size_before") = 0,
           py::arg("size_after") = 0, py::arg("had_warnings") = false, py::arg("reason") = "",
           py::arg("messages") = std::vector<std::string>(), py::arg("dry_run") = false,
           py::arg("secondary_bytes_saved") = 0)
      .def_property(
          "path", [](const FileOutcome& o) { return name_text(o.path); },
          [](FileOutcome& o, const py::object& name) { o.path = name_bytes(name); })
      .def_property_readonly(
          "status", [](const FileOutcome& o) { return status_name(o.status); },
          "'rewritten', 'kept', 'skipped' or 'failed'")
      .def_readonly("size_before", &FileOutcome::size_before)
      .def_readonly("size_after", &FileOutcome::size_after, "what the file holds (or would hold) afterwards")
      .def_readonly("had_warnings", &FileOutcome::had_warnings)
      .def_readonly("reason", &FileOutcome::reason, "skipped: why; failed: the message")
      .def_readonly("messages", &FileOutcome::messages, "the codec's warnings, in order")
      .def_readonly("dry_run", &FileOutcome::dry_run, "the outcome of a dry run: nothing was replaced")
      .def_readonly("secondary_bytes_saved", &FileOutcome::secondary_bytes_saved,
                    "of the saving, the bytes the images after the primary picture gave")
      .def("__repr__",
           [](const FileOutcome& o) {
             return "<FileOutcome " + format_report_line(o) + (o.had_warnings ? " (warnings)>" : ">");
           })
      // Outcomes travel from cluster workers to the client by pickling.
      .def(py::pickle(
          [](const FileOutcome& o) {
            // The path travels as raw bytes, so names that are not valid UTF-8 survive the trip.
            // The order is the one the second function reads by index; a new field has to be added
            // to both and to the size test.
            return py::make_tuple(py::bytes(o.path), status_name(o.status), o.size_before, o.size_after,
                                  o.had_warnings, o.reason, o.messages, o.dry_run, o.secondary_bytes_saved);
          },
          [](const py::tuple& state) {
            // A state with another number of fields, such as 8, is refused before any index is
            // used; Python sees a RuntimeError.
            if (state.size() != 9) throw std::runtime_error("not a pickled FileOutcome");
            return make_outcome(state[0], state[1].cast<std::string>(), state[2].cast<uint64_t>(),
                                state[3].cast<uint64_t>(), state[4].cast<bool>(),
                                state[5].cast<std::string>(), state[6].cast<std::vector<std::string>>(),
                                state[7].cast<bool>(), state[8].cast<int64_t>());
          }));
}

void bind_collection(py::module_& m) {
  // The counts and sizes are read-only in Python and change there only through add, which keeps
  // them consistent with each other. The caller sets dry_run and wall_seconds itself.
  py::class_<CollectionSummary>(m, "CollectionSummary", "Counts and sizes over a collection run.")
      .def(py::init<>())
      .def("add", &CollectionSummary::add, py::arg("outcome"))
      .def_readonly("rewritten", &CollectionSummary::rewritten)
      .def_readonly("kept", &CollectionSummary::kept)
      .def_readonly("skipped", &CollectionSummary::skipped)
      .def_readonly("failed", &CollectionSummary::failed)
      .def_readonly("bytes_before", &CollectionSummary::bytes_before)
      .def_readonly("bytes_after", &CollectionSummary::bytes_after)
      .def_readonly("any_warnings", &CollectionSummary::any_warnings)
      .def_readwrite("dry_run", &CollectionSummary::dry_run)
      .def_readwrite("wall_seconds", &CollectionSummary::wall_seconds);
  // Works in three stages: names are converted under the lock, the file system is searched without
  // it, and the results become Python objects under it again.
  m.def(
      "select_files",
      [](const py::iterable& names, bool recursive) {
        std::vector<std::string> paths;
        for (const py::handle name : names) paths.push_back(name_bytes(name));
        std::vector<FileOutcome> problems;
        std::vector<SelectedFile> files;
        {
          // The inner block ends the release right after the search, because the lists below need
          // the lock.
          const py::gil_scoped_release unlocked;
          files = select_files(paths, recursive, problems);
        }
        // Two parallel lists: the same index in both refers to the same file, so they must be
        // filled together.
        py::list selected, tree_lengths;
        for (const SelectedFile& file : files) {
          selected.append(name_text(file.path));
          // The number counts bytes of the encoded name and not characters of the str. The two
          // differ as soon as the folder's name has a letter outside ASCII.
          tree_lengths.append(file.tree_length == std::string::npos ? py::object(py::none())
                                                                    : py::object(py::int_(file.tree_length)));
        }
        // problems is a C++ vector of outcomes; the converters of pybind11/stl.h turn it into a
        // list.
        return py::make_tuple(selected, tree_lengths, problems);
      },
      py::arg("names"), py::arg("recursive") = false,
      "(files, tree_lengths, problems): the files named (directories walked when recursive), for each how "
      "many leading bytes of its name name the folder walked (None: a file named itself), and the outcomes "
      "of names that cannot be used or are skipped.");
  // The name goes through name_bytes first, so bytes that are not valid UTF-8 reach the printer as
  // they are on disk.
  m.def(
      "printable_name", [](const py::object& name) { return printable_name(name_bytes(name)); },
      py::arg("name"),
      "The name as report lines print it: each byte of a control character or of invalid UTF-8 as \\xHH, a "
      "backslash as \\\\.");
  m.def("format_report_line", &format_report_line, py::arg("outcome"));
  m.def("format_summary", &format_summary, py::arg("summary"));
  m.def("collection_exit_status", &collection_exit_status, py::arg("summary"));
}

}  // namespace

// The name given here must match the name of the compiled module, because Python looks for an init
// function derived from it.
PYBIND11_MODULE(_plorvex, m) {
  m.doc() = "The compiled part of plorvex; use the plorvex package.";
  // The options arrive as one dict argument and not as keywords, so pybind11 does not check their
  // names; options_from_keywords does.
  m.def("rewrite", &rewrite_bytes, py::arg("data"), py::arg("options"),
        "(output, input_kept, warning_count, messages)");
  m.def("rewrite_file", &rewrite_file, py::arg("path"), py::arg("target"), py::arg("dry_run"),
        py::arg("options"), py::arg("tree_length") = py::none());
  m.def("coefficients", &coefficients, py::arg("data"));
  m.def(
      "check_options",
      [](const py::dict& keywords) {
        try {
          // Reading the keywords may raise TypeError or ValueError directly, while a RewriteError
          // from the check becomes a CodecError. The lock is held throughout, as no file is read.
          check_options(options_from_keywords(keywords));
        } catch (const RewriteError& error) {
          raise_codec_error(error);
        }
      },
      py::arg("options"), "Raises what rewrite() would raise for the options before reading anything.");
  // FileOutcome is registered before the functions that take it, so the signatures pybind11 writes
  // into their help text show the Python name of the class.
  bind_file_outcome(m);
  bind_collection(m);
}

}  // namespace plorvex::python
