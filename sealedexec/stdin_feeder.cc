#include "sealedexec/stdin_feeder.h"

#include <errno.h>
#include <unistd.h>

#include "process/system_error.h"
#include "process/writer.h"

namespace sealedexec {

StdinFeeder::StdinFeeder(process::UniqueFd pipe, std::string_view text) : pipe_(std::move(pipe)), text_(text) {
  joinable_ = ::pthread_create(&thread_, nullptr, &StdinFeeder::feed, this) == 0;
  if (!joinable_) writeAll();
}

StdinFeeder::~StdinFeeder() { finish(); }

void* StdinFeeder::feed(void* self) {
  static_cast<StdinFeeder*>(self)->writeAll();
  return nullptr;
}

void StdinFeeder::writeAll() {
  // The child ended or closed its input before reading everything: what it did not want is
  // simply not delivered.
  process::FdWriter input(pipe_.get(), "to the child's standard input", process::OnBrokenPipe::kStop);
  err_ = input.write(text_).err;
  // Linux releases the descriptor even when close reports an error; the error still counts.
  if (::close(pipe_.release()) != 0 && !err_) {
    err_ = process::errorf("close the child's standard input: %s", {process::systemErrorText(errno)});
  }
}

process::MaybeError StdinFeeder::finish() {
  if (joinable_) {
    joinable_ = false;
    int err = ::pthread_join(thread_, nullptr);
    if (err != 0) return process::errorf("join the Stdin feeder: %s", {process::systemErrorText(err)});
  }
  return err_;
}

}  // namespace sealedexec
