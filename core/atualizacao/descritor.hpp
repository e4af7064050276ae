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
    Descritor(Descritor&& outro) noexcept : fd_(outro.fd_) { outro.fd_ = -1; }
    Descritor& operator=(Descritor&& outro) noexcept {
        if (this != &outro) {
            if (fd_ >= 0) close(fd_);
            fd_ = outro.fd_;
            outro.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace korvane::atualizacao
