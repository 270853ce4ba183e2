// An artifact is written in the form of its engine version.

#include "ulvo/artifact/artifact.h"
#include "ulvo/artifact/artifact032.h"
#include "ulvo/artifact/artifact040.h"
#include "ulvo/artifact/artifact050.h"

namespace ulvo::artifact {

namespace {

template <class Form>
tl::expected<void, VersionError> write_form(const tl::expected<Form, VersionError>& form,
                                            zorn::ZornWriteBuffer& buf) {
    // The conversion runs before anything reaches buf, so when it fails the caller gets the error
    // and an untouched buffer.
    if (!form) {
        return tl::unexpected(form.error());
    }
    form->write(buf);
    return {};
}

} // namespace

tl::expected<void, VersionError> Artifact::write(zorn::ZornWriteBuffer& buf) const {
    switch (version) {
    case Version::V0_3_2:
        return write_form(Artifact032::try_from(*this), buf);
    case Version::V0_4_0:
        return write_form(Artifact040::try_from(*this), buf);
    case Version::V0_5_0:
        Artifact050::from(*this).write(buf);
        return {};
    // These two versions share the form written after the switch. A version value outside the
    // listed cases would also end up there.
    case Version::V0_6_0:
    case Version::V0_8_0:
        break;
    }
    Artifact060::from(*this).write(buf);
    return {};
}

// The 256 is only a starting capacity. An error from write is moved out and the local buffer is
// dropped, so the caller gets either the whole encoding or no bytes.
tl::expected<zorn::Bytes, VersionError> Artifact::zornize() const {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    if (auto written = write(buf); !written) {
        return tl::unexpected(std::move(written.error()));
    }
    return std::move(buf).output();
}

} // namespace ulvo::artifact
