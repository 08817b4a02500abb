/*
 * Gives each test fresh media and clears the installed state on both sides of it, so that
 * leftovers of an earlier run cannot decide a result.
 */
#include "testkit/MediaFixture.h"

#include "testkit/InstalledState.h"

// media_ is declared before module_, so its path is ready for the load, and the DLL is freed
// before media_ is destroyed.
MediaTest::MediaTest(const std::string& name, bool load,
                     const std::vector<std::string>& displayNames)
    : media_(name), module_(load ? new LoadedModule(media_.Path()) : 0),
      displayNames_(displayNames)
{
}

void MediaTest::SetUp()
{
    if (module_) {
        ASSERT_TRUE(module_->Loaded()) << "the DLL does not load from " << media_.Path();
    }
    ASSERT_TRUE(MakeSampleMedia(media_.Path())) << "no media in " << media_.Path();
    RemoveInstalledState(displayNames_);
}

void MediaTest::TearDown()
{
    RemoveInstalledState(displayNames_);
}

std::unique_ptr<LoadedModule> MediaTest::LoadModule() const
{
    return std::unique_ptr<LoadedModule>(new LoadedModule(media_.Path()));
}

bool MediaTest::RemakeMedia(bool withLibraries)
{
    RemoveTree(media_ / "utility");
    return MakeSampleMedia(media_.Path(), withLibraries);
}
