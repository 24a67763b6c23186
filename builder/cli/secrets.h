// The password of a build or a test: typed on the terminal without echo,
// the first line of a file, or an environment variable; wiped when done.
#pragma once

#include <string>

// Where the password comes from; none of them: no password.
struct PasswordSource {
    bool ask = false; // --password: on the terminal, twice
    std::string file; // --password-file
    std::string env;  // --password-env
};

bool givesPassword(const PasswordSource& source);

// The password as typed (UTF-8), empty when none is given; throws saying
// why it cannot be had.
std::string readPassword(const PasswordSource& source);

// The password as the stub's prompt will give it: bytes in the code page.
// Wipes password; throws when it has no form there or is too long or empty.
std::string stubPassword(std::string& password, unsigned codePage);

// Forgets a secret's bytes before its memory goes back.
void wipe(std::string& secret);
