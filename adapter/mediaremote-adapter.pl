# Launches the MPRIS bridge that lives in the framework folder.
#
#   perl mediaremote-adapter.pl FRAMEWORK get [--allow-missing-title]
#   perl mediaremote-adapter.pl FRAMEWORK send N
#   perl mediaremote-adapter.pl FRAMEWORK seek MICROSECONDS
#   perl mediaremote-adapter.pl FRAMEWORK stream      (resident: a request per line)
#   perl mediaremote-adapter.pl FRAMEWORK TESTCLIENT test
#
# Kept to core Perl without modules: it starts once per reading when
# the helper does not stay resident.
my $framework = shift @ARGV;
if (!defined $framework || !@ARGV) {
    print STDERR "usage: mediaremote-adapter.pl FRAMEWORK COMMAND [ARGUMENTS]\n";
    exit 1;
}
if (@ARGV == 2 && $ARGV[1] eq 'test') {
    my $client = $ARGV[0];
    exec { $client } $client, $framework, 'test';
    print STDERR "mediaremote-adapter.pl: cannot run $client: $!\n";
    exit 1;
}
my $bridge = "$framework/mpris-bridge";
exec { $bridge } $bridge, @ARGV;
print STDERR "mediaremote-adapter.pl: cannot run $bridge: $!\n";
exit 1;
