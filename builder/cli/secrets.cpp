#include "builder/cli/secrets.h"

#include "builder/input/names.h"
#include "builder/input/read_file.h"
#include "builder/pack/encrypt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One line typed on the terminal without echo.
std::string askOnTerminal(int tty, const char* prompt) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0)
        throw BuildError("--password needs a terminal; use --password-file or --password-env");
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    // Echo goes off (and what was typed ahead is dropped) before the prompt
    // shows, so that nothing typed after the prompt is lost.
    if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0 || write(tty, prompt, std::strlen(prompt)) < 0) {
        tcsetattr(tty, TCSANOW, &saved);
        throw BuildError("cannot use the terminal for the password");
    }
    std::string line;
    char c;
    while (read(tty, &c, 1) == 1 && c != '\n')
        line += c;
    tcsetattr(tty, TCSANOW, &saved);
    explicit_bzero(&c, 1);
    return line;
}

} // namespace

bool givesPassword(const PasswordSource& source) {
    return source.ask || !source.file.empty() || !source.env.empty();
}

std::string readPassword(const PasswordSource& source) {
    std::string password;
    if (source.ask) {
        int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0)
            throw BuildError("--password needs a terminal; use --password-file or --password-env");
        try {
            password = askOnTerminal(tty, "Password: ");
            std::string again = askOnTerminal(tty, "Password again: ");
            bool same = again == password;
            wipe(again);
            if (!same) throw BuildError("the two passwords differ");
        } catch (...) {
            close(tty);
            wipe(password);
            throw;
        }
        close(tty);
    } else if (!source.file.empty()) {
        Bytes bytes = readFileBytes(source.file);
        password.assign(bytes.begin(), bytes.end());
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
        password.resize(std::min(password.find('\n'), password.size()));
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (!source.env.empty()) {
        const char* value = std::getenv(source.env.c_str());
        if (!value) throw BuildError("the environment variable " + source.env + " is not set");
        password = value;
    }
    return password;
}

std::string stubPassword(std::string& password, unsigned codePage) {
    std::string converted;
    try {
        converted = toCodePage(password, codePage, "the password");
    } catch (...) {
        wipe(password);
        throw;
    }
    wipe(password);
    if (converted.empty() || converted.size() > maxPasswordLength) {
        wipe(converted);
        throw BuildError("the password must be 1 to " + std::to_string(maxPasswordLength) +
                         " bytes long");
    }
    return converted;
}

void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}
