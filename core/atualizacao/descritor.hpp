// A file descriptor closed at the end of its scope, for the updater's own file reading.
// Internal to core/atualizacao.
#pragma once

#include <unistd.h>

namespace korvane::atualizacao {

class Descritor {
public:
    explicit Descritor(int fd = -1) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) close(fd_);
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace korvane::atualizacao
