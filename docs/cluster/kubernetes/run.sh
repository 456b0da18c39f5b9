#!/usr/bin/env bash
# Runs a sharded batch comparison on Kubernetes with kubectl 1.27 or later: the namespace, the
# settings and the claims; the list onto the work volume; the four Jobs in turn, each only once
# the one before has completed; the result back into RESULT. Stops at the first failed Job and
# shows its pods' last lines. A run replaces the Jobs of the run before (their logs with them).
# Usage: run.sh LIST [RESULT]     (RESULT: default ./result.txt)
set -euo pipefail
list=${1:?usage: run.sh LIST [RESULT]} result=${2:-result.txt}
here=$(cd "$(dirname "$0")" && pwd)
rendered=$(kubectl kustomize "$here")
ns=$(sed -n 's/^  namespace: //p' <<<"$rendered" | head -1)
image=$(sed -n 's/^ *image: //p' <<<"$rendered" | head -1)
k() { kubectl --namespace "$ns" "$@"; }

echo "== settings and claims"
kubectl apply -k "$here" --selector '!sonvera/step'
k delete job --selector sonvera/step --ignore-not-found --cascade=foreground

# A pod of our own holds the work volume while the list goes in and the result comes out.
k apply -f - <<POD
apiVersion: v1
kind: Pod
metadata: {name: sonvera-files, labels: {app.kubernetes.io/name: sonvera}}
spec:
  restartPolicy: Never
  securityContext: {runAsNonRoot: true, runAsUser: 1000, runAsGroup: 1000, fsGroup: 1000}
  containers:
    - name: files
      image: $image
      command: [sleep, infinity]
      securityContext: {allowPrivilegeEscalation: false, capabilities: {drop: [ALL]}}
      volumeMounts: [{name: work, mountPath: /work}]
  volumes: [{name: work, persistentVolumeClaim: {claimName: sonvera-work}}]
POD
trap 'k delete pod sonvera-files --wait=false >/dev/null 2>&1 || true' EXIT
k wait --for=condition=Ready --timeout=10m pod/sonvera-files
k exec sonvera-files -- rm -f /work/result.txt
k cp "$list" sonvera-files:/work/list.txt

for step in fingerprint merge-caches compare merge-results; do
  echo "== $step"
  kubectl apply -k "$here" --selector "sonvera/step=$step"
  # "kubectl wait --for=condition=complete" would wait out its time-out on a failed Job.
  while :; do
    state=$(k get job "sonvera-$step" \
      -o jsonpath='{range .status.conditions[?(@.status=="True")]}{.type} {end}')
    case " $state " in
      *" Complete "*) break ;;
      *" Failed "*)
        echo "the Job sonvera-$step failed; its pods' last lines:" >&2
        k logs --selector "job-name=sonvera-$step" --tail=20 --prefix >&2 || true
        exit 1
        ;;
    esac
    sleep 10
  done
done
k cp sonvera-files:/work/result.txt "$result"
echo "the result: $result"
