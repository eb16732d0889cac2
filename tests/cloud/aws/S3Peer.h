#pragma once
// The S3 peer (tests/peers/s3front.js) as a provider of the peer upload
// suite, for the suite's instance and for the S3 cases of its own.
struct PeerProvider;

const PeerProvider& S3Peer();
